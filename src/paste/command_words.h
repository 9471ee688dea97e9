#pragma once

#include <QByteArray>
#include <QList>
#include <QStringView>

// The words a command line hands its program, as UTF-8 bytes: how a copied curl command is split
// before its options are read. Nothing is expanded, looked up or run.
struct CommandWords {
    enum class Fault {
        None,
        OpenQuote,     // a quote opened and never closed
        ShellOperator, // ; | & < > ( ) or ` outside quotes: more than one plain command
    };
    QList<QByteArray> words;
    Fault fault = Fault::None;
};

// POSIX shell quoting: blanks and line ends separate words; '…', "…" (\" \\ \$ \` escaped),
// $'…' (ANSI-C escapes), a backslash escaping the next character, backslash-newline joining lines.
CommandWords posixCommandWords(QStringView text);

// Windows: cmd.exe's carets first (^X is X outside quotes, ^ at a line's end joins the next line),
// then the C runtime's argument rules ("…", \" and "" inside quotes for a quote, backslashes
// halved before a quote).
CommandWords cmdCommandWords(QStringView text);
