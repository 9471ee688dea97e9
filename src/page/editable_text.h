#pragma once

#include <QString>

// What the URL input edits: its text with the cursor and the selection, so that the screen
// can be rebuilt at any time without losing what the user is in the middle of.
struct EditableText {
    QString text;
    int cursorPosition = 0;
    int selectionStart = -1; // -1: nothing selected
    int selectionLength = 0;
};
