#include "platform/error_text.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <clocale>
#include <set>
#include <string>

namespace {

struct CodeRow {
    const char* name;
    std::int32_t code;
    const char* line; // the whole "%d (0x%x) - %s" line
};

const CodeRow kLines[] = {
    {"s_ok", S_OK, "0 (0x0) - операция выполнена успешно"},
    {"e_fail", E_FAIL, "-2147467259 (0x80004005) - ошибка без уточнения причины"},
    {"e_outofmemory", E_OUTOFMEMORY, "-2147024882 (0x8007000e) - недостаточно памяти для операции"},
    {"e_invalidarg", E_INVALIDARG, "-2147024809 (0x80070057) - недопустимое значение параметра"},
    {"e_nointerface", E_NOINTERFACE, "-2147467262 (0x80004002) - нужный интерфейс не поддерживается"},
    {"e_pointer", E_POINTER, "-2147467261 (0x80004003) - неверный указатель"},
    {"e_unexpected", E_UNEXPECTED, "-2147418113 (0x8000ffff) - непредвиденный сбой"},
    {"e_accessdenied", E_ACCESSDENIED, "-2147024891 (0x80070005) - в доступе отказано"},
    {"link_refused", LINK_E_REFUSED, "-2147220991 (0x80040201) - сервер отказал в подключении"},
    {"link_unreachable", LINK_E_UNREACHABLE, "-2147220990 (0x80040202) - сервер недоступен"},
    {"link_lost", LINK_E_LOST, "-2147220989 (0x80040203) - связь с сервером потеряна"},
    {"link_timeout", LINK_E_TIMEOUT, "-2147220988 (0x80040204) - сервер не ответил вовремя"},
    {"link_class", LINK_E_CLASS_NOT_SERVED, "-2147220987 (0x80040205) - сервер не обслуживает запрошенный класс"},
    {"file_not_regular", FILE_E_NOT_REGULAR,
     "-2147220735 (0x80040301) - это не обычный файл (именованный канал, устройство или сокет)"},
    {"file_write_protected", FILE_E_WRITE_PROTECTED, "-2147220734 (0x80040302) - файл защищён от записи"},
    {"file_own_file", FILE_E_OWN_FILE,
     "-2147220733 (0x80040303) - файл принадлежит самой программе (её исполняемый файл, библиотека или журнал)"},
    {"file_job_input", FILE_E_JOB_INPUT, "-2147220732 (0x80040304) - файл читается этим же заданием"},
    {"file_link_to_nothing", FILE_E_LINK_TO_NOTHING,
     "-2147220731 (0x80040305) - символическая ссылка ведёт к несуществующему файлу"},
    {"file_not_own_leftover", FILE_E_NOT_OWN_LEFTOVER,
     "-2147220730 (0x80040306) - файл с этим именем оставлен не программой (ссылка, чужой файл или файл с другими "
     "именами)"},
    {"errno_enoent", ENOENT, "2 (0x2) - нет такого файла или папки"},
    {"errno_econnrefused", ECONNREFUSED, "111 (0x6f) - в соединении отказано (на этом адресе и порту никто не ждёт)"},
    {"wrapped_errno", HresultFromErrno(EIO), "-2131886075 (0x80ee0005) - ошибка ввода-вывода"},
    {"win32_unnamed", HresultFromWin32(1460), "-2147023436 (0x800705b4) - системная ошибка 1460"},
    {"unknown_hresult", static_cast<HRESULT>(0x80991234u),
     "-2137451980 (0x80991234) - неизвестная ошибка с кодом -2137451980"},
    {"unknown_errno", 99999, "99999 (0x1869f) - неизвестная ошибка с кодом 99999"},
};

TEST(ErrorText, FormatsCodeLines)
{
    for (const auto& row : kLines) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::FormatErrorCode(row.code), row.line);
    }
}

// A text is told in Russian: Cyrillic words, no Latin letter of the C library's English.
bool SaidInRussian(const std::string& text)
{
    bool cyrillic = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return false;
        cyrillic = cyrillic || c == 0xD0 || c == 0xD1;
    }
    return cyrillic;
}

struct ErrnoRow {
    const char* name;
    int code;
    const char* text;
};

// The errno values the file, socket and serial paths of the programs and peers meet, each
// with the words its user reads.
const ErrnoRow kPathErrnos[] = {
    {"file_missing", ENOENT, "нет такого файла или папки"},
    {"file_protected", EACCES, "нет прав доступа"},
    {"file_not_permitted", EPERM, "операция не разрешена"},
    {"file_is_folder", EISDIR, "это папка, а не файл"},
    {"file_under_a_file", ENOTDIR, "это не папка"},
    {"file_exists", EEXIST, "файл уже существует"},
    {"file_disk_full", ENOSPC, "нет места на диске"},
    {"file_quota", EDQUOT, "превышена дисковая квота"},
    {"file_read_only_disk", EROFS, "диск только для чтения"},
    {"file_link_loop", ELOOP, "слишком много уровней символьных ссылок"},
    {"file_name_too_long", ENAMETOOLONG, "слишком длинное имя файла"},
    {"file_too_big", EFBIG, "файл слишком велик"},
    {"file_too_many_open", EMFILE, "программа открыла слишком много файлов"},
    {"file_io", EIO, "ошибка ввода-вывода"},
    {"file_busy", EBUSY, "устройство или ресурс занят"},
    {"file_other_disk", EXDEV, "файл нельзя перенести на другой диск"},
    {"file_folder_not_empty", ENOTEMPTY, "папка не пуста"},
    {"file_bad_value", EINVAL, "недопустимое значение"},
    {"serial_not_a_port", ENOTTY, "это не последовательный порт и не терминал"},
    {"serial_no_device", ENODEV, "нет такого устройства"},
    {"serial_no_address", ENXIO, "нет такого устройства или адреса"},
    {"serial_try_again", EAGAIN, "ресурс временно недоступен, повторите позже"},
    {"serial_interrupted", EINTR, "вызов прерван сигналом"},
    {"socket_refused", ECONNREFUSED, "в соединении отказано (на этом адресе и порту никто не ждёт)"},
    {"socket_reset", ECONNRESET, "соединение сброшено другой стороной"},
    {"socket_aborted", ECONNABORTED, "соединение прервано"},
    {"socket_pipe", EPIPE, "канал закрыт другой стороной"},
    {"socket_timeout", ETIMEDOUT, "время ожидания соединения истекло"},
    {"socket_host_unreachable", EHOSTUNREACH, "компьютер недоступен"},
    {"socket_net_unreachable", ENETUNREACH, "сеть недоступна"},
    {"socket_net_down", ENETDOWN, "сеть не работает"},
    {"socket_port_taken", EADDRINUSE, "адрес или порт уже занят"},
    {"socket_no_such_address", EADDRNOTAVAIL, "адрес недоступен на этом компьютере"},
    {"socket_too_long", EMSGSIZE, "слишком длинное сообщение"},
    {"socket_not_connected", ENOTCONN, "сокет не подключён"},
    {"socket_in_progress", EINPROGRESS, "операция выполняется"},
    {"socket_no_buffers", ENOBUFS, "нет места в буферах сети"},
    {"socket_bad_descriptor", EBADF, "файл или сокет не открыт"},
    {"memory", ENOMEM, "недостаточно памяти"},
};

TEST(ErrorText, ASentenceAfterTheCodeLineIsKeptApartByAFullStop)
{
    const struct {
        const char* name;
        std::string sentence;
        std::string line;
    } rows[] = {
        {"a sentence", "Сервер не включил ГГС",
         "-2147220989 (0x80040203) - связь с сервером потеряна. Сервер не включил ГГС"},
        {"a step name", "CoCreate(CLSID_Comm)",
         "-2147220989 (0x80040203) - связь с сервером потеряна. CoCreate(CLSID_Comm)"},
        {"nothing after it", "", "-2147220989 (0x80040203) - связь с сервером потеряна"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::FormatErrorCode(LINK_E_LOST, row.sentence), row.line);
    }
}

TEST(ErrorText, PathErrnosAreSaidInRussianWords)
{
    for (const auto& row : kPathErrnos) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::ErrnoText(row.code), row.text);
        EXPECT_EQ(platform::ErrorText(row.code), row.text);
        EXPECT_EQ(platform::HresultText(HresultFromErrno(row.code)), row.text);
    }
}

// Every errno value there is, known or not, and every code of our own: Russian words only,
// whatever the locale, and no two known errno values share a text.
TEST(ErrorText, EveryCodeIsSaidInRussianWhateverTheLocale)
{
    const char* locales[] = {"C", "C.UTF-8", "en_US.UTF-8"};
    for (const char* locale : locales) {
        SCOPED_TRACE(locale);
        std::setlocale(LC_ALL, locale);
        std::set<std::string> known;
        int knownCount = 0;
        for (int err = 1; err < 200; ++err) {
            const std::string text = platform::ErrnoText(err);
            EXPECT_TRUE(SaidInRussian(text)) << err << " " << text;
            if (text.rfind("неизвестная", 0) == 0) {
                EXPECT_NE(text.find(std::to_string(err)), std::string::npos) << "an unknown code keeps its number";
            } else {
                known.insert(text);
                ++knownCount;
            }
        }
        EXPECT_EQ(known.size(), static_cast<std::size_t>(knownCount));
        for (const auto& row : kLines) {
            EXPECT_TRUE(SaidInRussian(platform::ErrorText(row.code))) << row.name;
        }
    }
    std::setlocale(LC_ALL, "C");
}

// A file helper's own code handed on where an errno value is taken (a simulated node's
// memory file a named pipe): its own text, not an unknown number.
TEST(ErrorText, OwnCodesReadAsErrnoKeepTheirTexts)
{
    EXPECT_EQ(platform::ErrnoText(FILE_E_NOT_REGULAR), "это не обычный файл (именованный канал, устройство или сокет)");
    EXPECT_EQ(platform::ErrnoText(LINK_E_REFUSED), "сервер отказал в подключении");
}

TEST(ErrorText, NameLookupCodesAreSaidInRussian)
{
    EXPECT_EQ(platform::ResolveErrorText(EAI_NONAME), "такое имя компьютера не известно");
    EXPECT_EQ(platform::ResolveErrorText(EAI_AGAIN), "сервер имён временно не отвечает, повторите позже");
    errno = ENETUNREACH;
    EXPECT_EQ(platform::ResolveErrorText(EAI_SYSTEM), "сеть недоступна");
    EXPECT_EQ(platform::ResolveErrorText(-999), "неизвестная ошибка с кодом -999");
}

TEST(ErrorText, EveryNamedCodeHasItsOwnText)
{
    const HRESULT named[] = {S_OK,
                             E_NOTIMPL,
                             E_NOINTERFACE,
                             E_POINTER,
                             E_ABORT,
                             E_FAIL,
                             E_UNEXPECTED,
                             E_ACCESSDENIED,
                             E_HANDLE,
                             E_OUTOFMEMORY,
                             E_INVALIDARG,
                             LINK_E_REFUSED,
                             LINK_E_UNREACHABLE,
                             LINK_E_LOST,
                             LINK_E_TIMEOUT,
                             LINK_E_CLASS_NOT_SERVED,
                             FILE_E_NOT_REGULAR,
                             FILE_E_WRITE_PROTECTED,
                             FILE_E_OWN_FILE,
                             FILE_E_JOB_INPUT,
                             FILE_E_LINK_TO_NOTHING,
                             FILE_E_NOT_OWN_LEFTOVER,
                             FILE_E_SECRET_OTHER_OWNER,
                             FILE_E_SECRET_OPEN_TO_OTHERS,
                             FILE_E_PARTIAL_FILE};
    std::set<std::string> texts;
    for (HRESULT hr : named) {
        const std::string text = platform::HresultText(hr);
        EXPECT_EQ(text.rfind("неизвестная", 0), std::string::npos) << std::hex << hr;
        EXPECT_EQ(text.find('\n'), std::string::npos);
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(named));
}

struct XmlRow {
    const char* name; // the parser's name for the code
    int code;
    std::string subject; // what the parser names, if anything
    std::string text;
};

// What a damaged, cut or wrongly encoded file gives, with the words its reader gets.
const XmlRow kXmlParseRows[] = {
    {"TAG_NOT_FINISHED", 77, "Disp", "файл оборвался до конца элемента Disp"},
    {"TAG_NOT_FINISHED unnamed", 77, "", "файл оборвался до конца элемента"},
    {"GT_REQUIRED", 73, "Disp", "не найден конец открывающего тега элемента Disp"},
    {"TAG_NAME_MISMATCH", 76, "Pult", "закрывающий тег не совпадает с открывающим тегом элемента Pult"},
    {"NOT_WELL_BALANCED", 85, "", "открывающие и закрывающие теги не составляют пар"},
    {"DOCUMENT_EMPTY", 4, "", "файл пуст или в нём нет ни одного элемента"},
    {"DOCUMENT_END", 5, "", "лишние данные после конца корневого элемента"},
    {"EXTRA_CONTENT", 86, "", "лишние данные после конца содержимого"},
    {"ATTRIBUTE_REDEFINED", 42, "Number", "дважды задан атрибут Number"},
    {"ATTRIBUTE_WITHOUT_VALUE", 41, "Addr", "не задано значение атрибута Addr"},
    {"ATTRIBUTE_NOT_STARTED", 39, "", "значение атрибута не начато кавычкой"},
    {"ATTRIBUTE_NOT_FINISHED", 40, "", "значение атрибута не закрыто кавычкой"},
    {"LT_IN_ATTRIBUTE", 38, "", "знак < в значении атрибута"},
    {"EQUAL_REQUIRED", 75, "", "ожидался знак ="},
    {"INVALID_CHAR", 9, "", "недопустимый символ или байты не в кодировке файла"},
    {"INVALID_ENCODING", 81, "", "байты не в кодировке файла"},
    {"UNSUPPORTED_ENCODING", 32, "koi9", "не поддерживается кодировка koi9"},
    {"UNKNOWN_ENCODING", 31, "koi9", "неизвестная кодировка koi9"},
    {"UNDECLARED_ENTITY", 26, "foo", "не объявлена сущность foo"},
    {"ENTITYREF_SEMICOL_MISSING", 23, "", "ссылка на сущность не закрыта точкой с запятой"},
    {"ENTITY_LOOP", 89, "", "сущность ссылается сама на себя"},
    {"INVALID_DEC_CHARREF", 7, "", "неверная десятичная ссылка на символ"},
    {"COMMENT_NOT_FINISHED", 45, "", "не закрыт комментарий"},
    {"CDATA_NOT_FINISHED", 63, "", "не закрыт блок неразбираемых данных"},
    {"XMLDECL_NOT_FINISHED", 57, "", "не закончено объявление в начале файла"},
    {"VERSION_MISSING", 96, "", "в объявлении в начале файла не указана версия"},
    {"NAME_REQUIRED", 68, "", "ожидалось имя"},
    {"SPACE_REQUIRED", 65, "", "пропущен пробел"},
    {"NO_MEMORY", 2, "", "недостаточно памяти для разбора файла"},
    // A code whose first string is no name (the bytes at fault, say) does not show it.
    {"INVALID_CHAR with bytes", 9, "Bytes: 0xFF", "недопустимый символ или байты не в кодировке файла"},
    {"unknown", 1999, "", "неизвестная ошибка разбора с кодом 1999"},
    {"none", 0, "", "неизвестная ошибка разбора с кодом 0"},
};

TEST(ErrorText, XmlParseErrorsAreSaidInRussianWords)
{
    for (const auto& row : kXmlParseRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::XmlParseErrorText(row.code, row.subject), row.text);
    }
}

// Every code the parser numbers its errors with (and past them): Russian words only.
TEST(ErrorText, EveryXmlParseCodeIsSaidInRussian)
{
    int known = 0;
    for (int code = 0; code < 2000; ++code) {
        const std::string text = platform::XmlParseErrorText(code);
        EXPECT_TRUE(SaidInRussian(text)) << code << " " << text;
        if (text.rfind("неизвестная ошибка разбора", 0) == 0)
            EXPECT_NE(text.find(std::to_string(code)), std::string::npos) << "an unknown code keeps its number";
        else
            ++known;
    }
    EXPECT_GE(known, 100);
}

// A long name from the file is cut, before a character and never inside one.
TEST(ErrorText, AnXmlNameIsCutBetweenCharacters)
{
    const std::string longName = std::string(63, 'a') + "\xD0\x96" + "bbb"; // Ж across the cut
    EXPECT_EQ(platform::XmlParseErrorText(77, longName),
              "файл оборвался до конца элемента " + std::string(63, 'a') + "…");
    const std::string exact(64, 'c');
    EXPECT_EQ(platform::XmlParseErrorText(77, exact), "файл оборвался до конца элемента " + exact);
}

TEST(Hresult, WrappingAndTests)
{
    static_assert(SUCCEEDED(S_OK) && SUCCEEDED(S_FALSE) && FAILED(E_FAIL));
    static_assert(HresultFromWin32(0) == S_OK);
    static_assert(HresultFromWin32(5) == E_ACCESSDENIED);
    static_assert(HresultFromWin32(14) == E_OUTOFMEMORY);
    static_assert(HresultFromWin32(87) == E_INVALIDARG);
    static_assert(HresultFromErrno(0) == S_OK);
    static_assert(HresultFacility(HresultFromErrno(ENOENT)) == FACILITY_ERRNO);
    static_assert(HresultCode(HresultFromErrno(ENOENT)) == ENOENT);
    // errno 5 (EIO) must not turn into E_ACCESSDENIED, nor a bogus errno into a quiet E_FAIL.
    EXPECT_NE(HresultFromErrno(EIO), E_ACCESSDENIED);
    EXPECT_EQ(HresultFromErrno(-3), E_UNEXPECTED);
    EXPECT_EQ(platform::HresultText(HresultFromErrno(EACCES)), platform::ErrnoText(EACCES));
}

TEST(ErrorText, LastSystemErrorIsErrno)
{
    errno = EBUSY;
    EXPECT_EQ(platform::LastSystemError(), EBUSY);
}

} // namespace
