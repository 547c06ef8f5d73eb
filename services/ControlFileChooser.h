#pragma once

#include <cstdint>
#include <string>

// The host's way to let the user pick the control application's executable
// when the preferences do not name one: a function the host installs through
// VsmSetFileChooser. It writes the chosen path, terminated, into path (capacity
// bytes) and returns non-zero, or returns 0 when the user cancels.
using ControlFileChooserProc = int (*)(void* context, const char* title, char* path,
                                       uint32_t capacity);

// Installs the chooser (null removes it); it stays for the life of the process.
void SetControlFileChooser(ControlFileChooserProc proc, void* context);

// Asks the installed chooser; false without a chooser or without a choice.
bool ChooseControlFile(const char* title, std::string& path);
