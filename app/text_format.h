/* The dialog's texts from its string table, and the same with each "%s"
 * filled in turn from a list: no format string ever sees a text that came
 * from outside (a path, the system's words). */
#pragma once
#include <initializer_list>
#include <string>

std::string LoadText(unsigned id);
std::string FormatText(unsigned id, std::initializer_list<std::string> args);
