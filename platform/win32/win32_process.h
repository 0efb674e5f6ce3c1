// The process entries of the Windows backend's call table: arguments, environment, commands.
#pragma once

#include "platform/platform.h"

namespace platform::win32 {

/// Splits the process's command line once; later calls change nothing.
void takeCommandLine();
int argumentCount();
const char* argument(int index);
const char* environmentVariable(const char* name);
bool runInterpreter(const char* interpreter, const char* line);
bool runShellLine(const char* line);
void exitProcess(int code);

}  // namespace platform::win32
