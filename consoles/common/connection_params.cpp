#include "consoles/common/connection_params.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>

#include "consoles/common/password_store.h"
#include "platform/error_text.h"
#include "core/bus/error_xml.h"
#include "platform/hresult.h"
#include "platform/file_writer.h"
#include "remote/net_xml.h"

namespace {

const char* const kElement = "Disp";

std::string_view Trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string AttributeError(const char* what, const char* attribute)
{
    return std::string(what) + " параметра " + attribute + " элемента " + kElement;
}

void Set(xmlNodePtr disp, const char* name, const std::string& value)
{
    if (xmlSetProp(disp, BAD_CAST name, BAD_CAST value.c_str()) == nullptr)
        throw ErrorXML(AttributeError("Ошибка при добавлении", name), E_OUTOFMEMORY);
}

// The attribute's text; false when it is missing.
bool Get(xmlNodePtr disp, const char* name, std::string& value)
{
    xmlChar* text = xmlGetProp(disp, BAD_CAST name);
    if (text == nullptr)
        return false;
    value = reinterpret_cast<const char*>(text);
    xmlFree(text);
    return true;
}

// A 32-bit integer as the attribute conversion takes it: blanks around, an optional sign,
// decimal digits. False when it is missing, and also when it does not read: then `refused`
// says which value and what was expected, unless an earlier value said so already.
bool GetInt(xmlNodePtr disp, const char* name, std::int32_t& value, std::string& refused)
{
    std::string text;
    if (!Get(disp, name, text))
        return false;
    std::string_view digits = Trim(text);
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    std::int32_t parsed = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        if (refused.empty())
            refused = AttributeError("Ошибка при чтении", name) + ": \"" + text +
                "\" - ожидалось целое число от -2147483648 до 2147483647";
        return false;
    }
    value = parsed;
    return true;
}

} // namespace

std::uint32_t ParseIpText(std::string_view text)
{
    text = Trim(text);
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        long value = 0;
        bool any = false;
        bool negative = false;
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
        while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
            value = (value * 10 + (text.front() - '0')) & 0xFFFFFF;
            text.remove_prefix(1);
            any = true;
        }
        if (negative)
            value = -value;
        address = (address << 8) | (any ? static_cast<std::uint32_t>(value) & 0xFF : 0);
        if (text.empty() || text.front() != '.') {
            address <<= 8 * (3 - part);
            return address;
        }
        text.remove_prefix(1);
    }
    return address;
}

std::string FormatIpText(std::uint32_t address)
{
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

void SaveConnectionParams(xmlNodePtr disp, const ConnectionParams& params, const CPasswordStore& passwords)
{
    if (disp == nullptr)
        throw ErrorXML(std::string("Ошибка при запросе интерфейса элемента ") + kElement, 0);
    Set(disp, "AddrServ", FormatIpText(params.serverAddress));
    Set(disp, "PortServ", std::to_string(static_cast<std::uint32_t>(params.serverPort)));
    Set(disp, "User", params.user);
    Set(disp, "PassWd", passwords.Protect(params.password));
    Set(disp, "SubNet", std::to_string(params.subnet));
    Set(disp, "UM", std::to_string(params.um));
    Set(disp, "Slot", std::to_string(params.slot));
    Set(disp, "Addr", std::to_string(params.address));
}

std::string LoadConnectionParams(xmlNodePtr disp, ConnectionParams& params, const CPasswordStore& passwords,
                                 bool* clearPassword)
{
    if (disp == nullptr)
        throw ErrorXML(std::string("Ошибка при запросе интерфейса элемента ") + kElement, 0);
    if (clearPassword != nullptr)
        *clearPassword = false;
    std::string text;
    std::string refused;
    std::int32_t number = 0;
    if (Get(disp, "AddrServ", text))
        params.serverAddress = ParseIpText(text);
    if (GetInt(disp, "PortServ", number, refused))
        params.serverPort = static_cast<std::uint16_t>(number & 0xFFFF);
    if (Get(disp, "User", text))
        params.user = std::string(Trim(text));
    if (Get(disp, "PassWd", text)) {
        CPasswordStore::Opened opened = passwords.Open(text);
        params.password = std::move(opened.password);
        if (clearPassword != nullptr)
            *clearPassword = !opened.wasProtected && !params.password.empty();
    }
    if (GetInt(disp, "SubNet", number, refused))
        params.subnet = number;
    if (GetInt(disp, "UM", number, refused))
        params.um = number;
    if (GetInt(disp, "Slot", number, refused))
        params.slot = number;
    if (GetInt(disp, "Addr", number, refused))
        params.address = number;
    return refused;
}

// --- CParamDocument ---------------------------------------------------------------------

CParamDocument::CParamDocument() { MakeEmpty(); }

CParamDocument::~CParamDocument()
{
    if (m_Doc != nullptr)
        xmlFreeDoc(m_Doc);
}

void CParamDocument::MakeEmpty()
{
    if (m_Doc != nullptr)
        xmlFreeDoc(m_Doc);
    m_Doc = xmlNewDoc(BAD_CAST "1.0");
    m_Root = xmlNewDocNode(m_Doc, nullptr, BAD_CAST kElement, nullptr);
    xmlDocSetRootElement(m_Doc, m_Root);
    xmlSetProp(m_Root, BAD_CAST "Name", BAD_CAST "");
    xmlSetProp(m_Root, BAD_CAST "Number", BAD_CAST "0");
}

CParamDocument::LoadResult CParamDocument::Load(const std::filesystem::path& path)
{
    XmlFileLoad load = LoadXmlFile(path);
    LoadResult result{load.outcome, std::move(load.reason), load.error};
    xmlNodePtr root = load.doc ? xmlDocGetRootElement(load.doc.get()) : nullptr;
    if (root != nullptr && xmlStrcmp(root->name, BAD_CAST kElement) != 0) {
        result.outcome = XmlFileLoad::Outcome::Damaged;
        result.reason = "XML " + path.string() + ": корневой элемент не " + kElement;
        root = nullptr;
    }
    if (root == nullptr) {
        MakeEmpty();
        return result;
    }
    if (m_Doc != nullptr)
        xmlFreeDoc(m_Doc);
    m_Doc = load.doc.release();
    m_Root = root;
    return result;
}

std::string DroppedCopyLine(const std::filesystem::path& dropped)
{
    return "Удалена самая старая сохранённая копия повреждённого файла " + dropped.string() + " (хранится не больше " +
        std::to_string(kKeptDamagedCopies) + ")";
}

std::string WithDroppedCopy(std::string text, const std::filesystem::path& dropped)
{
    if (!dropped.empty())
        text += " " + DroppedCopyLine(dropped) + ".";
    return text;
}

std::filesystem::path KeptCopyName(const std::filesystem::path& file, int n)
{
    std::filesystem::path name = file;
    name += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
    return name;
}

KeptAside KeepDamagedAside(const std::filesystem::path& file, const CParamDocument::LoadResult& result)
{
    std::error_code ignored;
    // Read and not ours, or too large to read; a file the system would not let us read is
    // not damaged.
    const bool worthKeeping = result.outcome == XmlFileLoad::Outcome::Damaged ||
        (result.outcome == XmlFileLoad::Outcome::Refused && result.error == EFBIG &&
         std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ignored)));
    KeptAside kept;
    if (!worthKeeping)
        return kept;
    const auto present = [&](const std::filesystem::path& p) {
        return std::filesystem::exists(std::filesystem::symlink_status(p, ignored));
    };
    const auto blocked = [&](const std::filesystem::path& name, int error) {
        kept.blocker = name;
        kept.blockError = error;
        // The set stays as it is; the damaged file takes the first free name after it.
        for (int n = kKeptDamagedCopies; n < kKeptDamagedCopies + kOverflowDamagedCopies; ++n) {
            const std::filesystem::path overflow = KeptCopyName(file, n);
            const int moved = platform::KeepAsidePrivately(file, overflow);
            if (moved == 0) {
                kept.aside = overflow;
                return kept;
            }
            if (moved != EEXIST)
                break;
        }
        kept.stuck = true;
        return kept;
    };
    // Oldest first, each copy moves up by one; a rename never lands on a name still in use.
    const std::filesystem::path oldest = KeptCopyName(file, kKeptDamagedCopies - 1);
    if (present(oldest)) {
        // Only a copy of this user's own making goes: a link or another's file stays.
        if (const int error = platform::RemoveOwnLeftover(oldest); error != 0)
            return blocked(oldest, error);
        kept.dropped = oldest;
    }
    for (int n = kKeptDamagedCopies - 2; n >= 0; --n) {
        const std::filesystem::path from = KeptCopyName(file, n);
        const std::filesystem::path to = KeptCopyName(file, n + 1);
        if (!present(from))
            continue;
        if (const int error = platform::RenameWithoutReplacing(from, to); error != 0)
            return blocked(to, error);
    }
    const std::filesystem::path aside = KeptCopyName(file, 0);
    if (const int error = platform::KeepAsidePrivately(file, aside); error == 0)
        kept.aside = aside;
    else
        return blocked(aside, error);
    return kept;
}

std::string WithBlocker(std::string text, const KeptAside& kept)
{
    if (!kept.blocker.empty())
        text += " Сохранённые копии не сдвинуты: мешает " + kept.blocker.string() + " - " +
            platform::ErrorText(kept.blockError) + ".";
    return text;
}

void CParamDocument::Store(int number, std::string_view name, const ConnectionParams& params,
                           const CPasswordStore& passwords)
{
    Set(m_Root, "Number", std::to_string(number));
    Set(m_Root, "Name", std::string(name));
    SaveConnectionParams(m_Root, params, passwords);
}

std::string CParamDocument::Serialise() const
{
    xmlChar* memory = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(m_Doc, &memory, &size, "windows-1251");
    std::string text(reinterpret_cast<const char*>(memory), static_cast<std::size_t>(size > 0 ? size : 0));
    xmlFree(memory);
    return LineBetweenTags(text);
}

void CParamDocument::Save(const std::filesystem::path& path) const
{
    // Refused before the old file is touched: it stays as it was.
    if (const std::string fault = XmlWriteFault(m_Doc, "windows-1251"); !fault.empty())
        throw ErrorXML("Ошибка при записи файла " + path.string() + ": " + fault, 0);
    // The password is protected, and not for others to read all the same.
    const XmlFileSave saved = SaveXmlFile(path, Serialise(), true);
    if (!saved.fault.empty())
        throw ErrorXML("Ошибка при записи файла " + path.string() + ": " + saved.fault, 0);
    if (saved.error != 0)
        throw ErrorXML("Ошибка при записи файла " + path.string(), saved.error);
}

ErrorXML StuckDamagedFileError(const std::filesystem::path& file, const KeptAside& kept)
{
    std::string text = "XML " + file.string() + ": файл повреждён и не отложен в сторону, поэтому оставлен как есть";
    if (!kept.blocker.empty())
        text += "; мешает " + kept.blocker.string();
    return ErrorXML(text, kept.blockError != 0 ? kept.blockError : EEXIST);
}

std::string IntegerRangePrompt(int low, int high)
{
    return "Введите целое число от " + std::to_string(low) + " до " + std::to_string(high) + ".";
}
