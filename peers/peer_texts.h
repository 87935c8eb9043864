#pragma once

// What the peers' programs say of a file or a port in their own words: the sentences the
// programs use for the same failure, with the system's reason after them.

#include <cstdint>
#include <string>
#include <string_view>

namespace peers {

enum class FileStep { Open, Read, Write };

// "Ошибка при открытии файла <path>: <reason>" and the same for reading and writing (the
// NVRAM room's texts, which the programs show in their boxes).
std::string FileFailure(FileStep step, std::string_view path, std::string_view reason);
// The same with the system's text of the error (an errno value, or the file helpers' code of a
// file that is no regular file).
std::string FileFailure(FileStep step, std::string_view path, int error);

// "Файл <path> не загружен: его размер <n байт>, а ..." for an image of the wrong size: a lift
// unit's NVRAM (64 bytes) or a link controller's whole memory (2048 bytes).
std::string ImageSizeFailure(std::string_view path, std::int64_t size, bool liftUnit);

} // namespace peers
