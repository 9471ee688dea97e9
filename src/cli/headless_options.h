#pragma once

#include "hls/quality.h"

#include <QString>
#include <QStringList>

// What vorl-headless was asked for on its command line.
struct HeadlessOptions {
    enum class Action { Download, Help, Version, Refused };
    Action action = Action::Refused;
    QString request; // a playlist URL, or a request copied from a browser as one argument
    bool mp3 = true;
    Quality quality = Quality::Best;
};

// The arguments after the program's name. --help and --version win over everything else; a
// download needs exactly one request, and --quality a name the window's drop-down offers.
HeadlessOptions readHeadlessOptions(QStringList args);

// The usage text, as --help prints it and a refused command line is answered with.
QString headlessUsage();
