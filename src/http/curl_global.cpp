/*
 * Runs libcurl's global initialisation once, even when threads call concurrently.
 */
#include "http/curl_global.h"

#include <curl/curl.h>

#include <mutex>

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
