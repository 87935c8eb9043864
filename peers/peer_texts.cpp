#include "peers/peer_texts.h"

#include "core/nvram/nvram_strings.h"
#include "core/text/text_format.h"
#include "platform/error_text.h"
#include "platform/number_words.h"

namespace peers {

namespace {

std::string Row(int id)
{
    const StringRow* row = FindRow(nvram::NvramStrings(), id);
    return row == nullptr ? "S" + std::to_string(id) : std::string(row->text);
}

} // namespace

std::string FileFailure(FileStep step, std::string_view path, std::string_view reason)
{
    namespace ids = nvram::ids;
    const int id = step == FileStep::Open ? ids::kFileOpenError
        : step == FileStep::Read          ? ids::kFileReadError
                                          : ids::kFileWriteError;
    std::string text = Row(id);
    text += path;
    if (!reason.empty()) {
        text += ": ";
        text += reason;
    }
    return text;
}

std::string FileFailure(FileStep step, std::string_view path, int error)
{
    return FileFailure(step, path, platform::ErrnoText(error));
}

std::string ImageSizeFailure(std::string_view path, std::int64_t size, bool liftUnit)
{
    return FormatText(Row(liftUnit ? nvram::ids::kLiftUnitImageSize : nvram::ids::kLinkControllerMemorySize),
                      {std::string(path), platform::CountText(size, platform::CountedWord::Byte)});
}

} // namespace peers
