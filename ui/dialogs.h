// Every message to the user goes through here: errors show the error icon,
// the caption "Error" and OK; questions show the warning icon, the caption
// "Warning", Yes and No; information shows its icon, the application's
// title and OK; a file in use is asked about with the warning icon, the
// caption "Warning" and Abort, Retry and Ignore.
#pragma once

#include <string>

namespace ui {

enum class MessageKind { Error, Question, Information, AbortRetryIgnore };

// Modal over the active window of the program: the button pressed (IDOK,
// IDYES, IDNO, IDABORT, IDRETRY, IDIGNORE).
int AskMessageBox(const std::string& text, MessageKind kind);
// True for Yes (questions); other boxes return true once closed.
bool ShowMessageBox(const std::string& text, MessageKind kind);
// The same without building a string: for a program out of memory.
bool ShowMessageBox(const char* text, MessageKind kind);

}  // namespace ui
