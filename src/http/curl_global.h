#pragma once

// libcurl's global set-up, once per process, before any handle of it is made.
void initialiseCurl();
