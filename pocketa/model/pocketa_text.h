#pragma once

// Pocketa's texts by id: the resource module's row, else "String<id>" with the log line
// "No find resource <id>" (through the hook the application sets). The program's own table
// is added to the process's strings on first use.

#include <functional>
#include <string>

std::string LoadResString(int id);
// Receives the log line of a missing id; null: no line.
void SetMissingStringLog(std::function<void(const std::string&)> log);
