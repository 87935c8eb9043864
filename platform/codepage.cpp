#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <system_error>

namespace platform {

namespace {

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::system_error(errno, std::generic_category(), std::string("iconv_open ") + from + " -> " + to);
        }
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts `in` completely, appending to `out`. At a sequence that iconv refuses, `bad` is
    // called with its offset and returns how many input bytes to skip; the caller appends the
    // replacement. Without a refusal or E2BIG, `out` needs no more than its size plus
    // 2 * in.size() + 16.
    template <class OnBad> void Run(std::string_view in, std::string& out, OnBad bad)
    {
        char* src = const_cast<char*>(in.data()); // iconv does not write its input
        std::size_t src_left = in.size();
        std::size_t used = out.size();
        out.resize(used + in.size() * 2 + 16);
        while (src_left > 0) {
            char* dst = out.data() + used;
            std::size_t dst_left = out.size() - used;
            const std::size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
            used = out.size() - dst_left;
            if (rc != static_cast<std::size_t>(-1)) {
                break;
            }
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ (refused sequence) or EINVAL (sequence cut off at the end); a reset keeps
            // no half state for what follows.
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            const std::size_t offset = in.size() - src_left;
            out.resize(used);
            std::size_t skip = bad(offset, out);
            if (skip == 0 || skip > src_left) {
                skip = src_left;
            }
            used = out.size();
            out.resize(used + src_left * 2 + 16);
            src += skip;
            src_left -= skip;
        }
        out.resize(used);
    }

private:
    iconv_t cd_;
};

constexpr const char* kCp1251 = "CP1251";
constexpr const char* kUtf8 = "UTF-8";

} // namespace

Converted<std::string> Cp1251ToUtf8(std::string_view cp1251)
{
    Converted<std::string> r;
    Iconv cd(kUtf8, kCp1251);
    cd.Run(cp1251, r.text, [&](std::size_t offset, std::string& out) {
        r.NoteBad(offset);
        AppendUtf8(out, kReplacementChar);
        return std::size_t{1};
    });
    return r;
}

namespace {

// U+E0000..U+E007F (tag characters) as UTF-8: F3 A0 80..81 80..BF. glibc's iconv drops them
// without an error, so they are taken out before it and replaced like any unmappable one.
bool IsTagCharacter(std::string_view text, std::size_t at) noexcept
{
    if (at + 4 > text.size())
        return false;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    return b(0) == 0xF3 && b(1) == 0xA0 && (b(2) == 0x80 || b(2) == 0x81) && b(3) >= 0x80 && b(3) <= 0xBF;
}

} // namespace

Converted<std::string> Utf8ToCp1251(std::string_view utf8)
{
    Converted<std::string> r;
    // Every part is written straight into the text, which never grows: no copy of a password
    // is left behind in a buffer given up (windows-1251 takes at most as many bytes as UTF-8).
    r.text.reserve(utf8.size() * 2 + 32);
    Iconv cd(kCp1251, kUtf8);
    std::size_t start = 0;
    const auto convert = [&](std::size_t begin, std::size_t end) {
        const std::string_view part = utf8.substr(begin, end - begin);
        cd.Run(part, r.text, [&](std::size_t offset, std::string& out) {
            r.NoteBad(begin + offset);
            out.push_back('?');
            // Skip the whole character iconv could not write, or the bad sequence's maximal bad
            // prefix, so that one bad character gives one '?'.
            return DecodeUtf8(part.substr(offset)).length;
        });
    };
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        if (!IsTagCharacter(utf8, at))
            continue;
        convert(start, at);
        r.NoteBad(at);
        r.text.push_back('?');
        at += 3;
        start = at + 1;
    }
    convert(start, utf8.size());
    return r;
}

} // namespace platform
