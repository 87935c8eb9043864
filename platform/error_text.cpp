#include "platform/error_text.h"

#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace platform {

namespace {

struct NamedText {
    std::int64_t code;
    const char* text;
};

// The text of `code` in `table`; null when the table does not hold it.
template <std::size_t N> const char* Find(const NamedText (&table)[N], std::int64_t code)
{
    for (const NamedText& named : table) {
        if (named.code == code)
            return named.text;
    }
    return nullptr;
}

// What a dispatcher or an engineer is told for the errno values of the file, socket and
// serial paths, in place of the C library's English (which also follows the locale).
constexpr NamedText kErrnoTexts[] = {
    {EPERM, "операция не разрешена"},
    {ENOENT, "нет такого файла или папки"},
    {ESRCH, "нет такого процесса"},
    {EINTR, "вызов прерван сигналом"},
    {EIO, "ошибка ввода-вывода"},
    {ENXIO, "нет такого устройства или адреса"},
    {E2BIG, "слишком длинный список аргументов"},
    {ENOEXEC, "файл не является исполняемой программой"},
    {EBADF, "файл или сокет не открыт"},
    {ECHILD, "нет дочерних процессов"},
    {EAGAIN, "ресурс временно недоступен, повторите позже"},
    {ENOMEM, "недостаточно памяти"},
    {EACCES, "нет прав доступа"},
    {EFAULT, "неверный адрес в памяти"},
    {EBUSY, "устройство или ресурс занят"},
    {EEXIST, "файл уже существует"},
    {EXDEV, "файл нельзя перенести на другой диск"},
    {ENODEV, "нет такого устройства"},
    {ENOTDIR, "это не папка"},
    {EISDIR, "это папка, а не файл"},
    {EINVAL, "недопустимое значение"},
    {ENFILE, "в системе открыто слишком много файлов"},
    {EMFILE, "программа открыла слишком много файлов"},
    {ENOTTY, "это не последовательный порт и не терминал"},
    {ETXTBSY, "файл занят"},
    {EFBIG, "файл слишком велик"},
    {ENOSPC, "нет места на диске"},
    {ESPIPE, "в этом файле нельзя перейти к позиции"},
    {EROFS, "диск только для чтения"},
    {EMLINK, "слишком много ссылок на файл"},
    {EPIPE, "канал закрыт другой стороной"},
    {ERANGE, "значение вне допустимых пределов"},
    {EDEADLK, "взаимная блокировка"},
    {ENAMETOOLONG, "слишком длинное имя файла"},
    {ENOLCK, "нет свободных блокировок"},
    {ENOSYS, "функция не поддерживается системой"},
    {ENOTEMPTY, "папка не пуста"},
    {ELOOP, "слишком много уровней символьных ссылок"},
    {ENODATA, "нет данных"},
    {ETIME, "время ожидания истекло"},
    {ENOSTR, "это не поток"},
    {EOVERFLOW, "значение слишком велико для своего типа"},
    {EILSEQ, "недопустимая последовательность байтов"},
    {ENOTSOCK, "это не сокет"},
    {EDESTADDRREQ, "не задан адрес назначения"},
    {EMSGSIZE, "слишком длинное сообщение"},
    {EPROTOTYPE, "протокол не подходит для сокета"},
    {ENOPROTOOPT, "протокол не знает такого параметра"},
    {EPROTONOSUPPORT, "протокол не поддерживается"},
    {EOPNOTSUPP, "операция не поддерживается"},
    {EAFNOSUPPORT, "семейство адресов не поддерживается"},
    {EADDRINUSE, "адрес или порт уже занят"},
    {EADDRNOTAVAIL, "адрес недоступен на этом компьютере"},
    {ENETDOWN, "сеть не работает"},
    {ENETUNREACH, "сеть недоступна"},
    {ENETRESET, "соединение сброшено сетью"},
    {ECONNABORTED, "соединение прервано"},
    {ECONNRESET, "соединение сброшено другой стороной"},
    {ENOBUFS, "нет места в буферах сети"},
    {EISCONN, "сокет уже подключён"},
    {ENOTCONN, "сокет не подключён"},
    {ESHUTDOWN, "передача после закрытия сокета"},
    {ETIMEDOUT, "время ожидания соединения истекло"},
    {ECONNREFUSED, "в соединении отказано (на этом адресе и порту никто не ждёт)"},
    {EHOSTDOWN, "компьютер не работает"},
    {EHOSTUNREACH, "компьютер недоступен"},
    {EALREADY, "операция уже выполняется"},
    {EINPROGRESS, "операция выполняется"},
    {ESTALE, "файл на сетевом диске больше не доступен"},
    {EDQUOT, "превышена дисковая квота"},
    {ECANCELED, "операция отменена"},
    {ENOMEDIUM, "в устройстве нет носителя"},
    {EREMOTEIO, "ошибка ввода-вывода на удалённой стороне"},
};

// One closed list of the texts of the codes this system produces.
constexpr NamedText kNamedCodes[] = {
    {S_OK, "операция выполнена успешно"},
    {S_FALSE, "операция выполнена, ответ отрицательный"},
    {E_NOTIMPL, "действие не реализовано"},
    {E_NOINTERFACE, "нужный интерфейс не поддерживается"},
    {E_POINTER, "неверный указатель"},
    {E_ABORT, "операция прервана"},
    {E_FAIL, "ошибка без уточнения причины"},
    {E_UNEXPECTED, "непредвиденный сбой"},
    {E_ACCESSDENIED, "в доступе отказано"},
    {E_HANDLE, "неверный дескриптор"},
    {E_OUTOFMEMORY, "недостаточно памяти для операции"},
    {E_INVALIDARG, "недопустимое значение параметра"},
    {LINK_E_REFUSED, "сервер отказал в подключении"},
    {LINK_E_UNREACHABLE, "сервер недоступен"},
    {LINK_E_LOST, "связь с сервером потеряна"},
    {LINK_E_TIMEOUT, "сервер не ответил вовремя"},
    {LINK_E_CLASS_NOT_SERVED, "сервер не обслуживает запрошенный класс"},
    {FILE_E_NOT_REGULAR, "это не обычный файл (именованный канал, устройство или сокет)"},
    {FILE_E_WRITE_PROTECTED, "файл защищён от записи"},
    {FILE_E_OWN_FILE, "файл принадлежит самой программе (её исполняемый файл, библиотека или журнал)"},
    {FILE_E_JOB_INPUT, "файл читается этим же заданием"},
    {FILE_E_LINK_TO_NOTHING, "символическая ссылка ведёт к несуществующему файлу"},
    {FILE_E_NOT_OWN_LEFTOVER,
     "файл с этим именем оставлен не программой (ссылка, чужой файл или файл с другими именами)"},
    {FILE_E_SECRET_OTHER_OWNER, "файл принадлежит другому пользователю"},
    {FILE_E_SECRET_OPEN_TO_OTHERS, "файл доступен другим пользователям (нужен режим 0600 или строже)"},
    {FILE_E_PARTIAL_FILE, "это остаток незавершённого сохранения (.partial), а не образ"},
};

// The name lookup's own codes (getaddrinfo).
constexpr NamedText kResolveTexts[] = {
    {EAI_AGAIN, "сервер имён временно не отвечает, повторите позже"},
    {EAI_BADFLAGS, "неверные флаги запроса имени"},
    {EAI_FAIL, "сервер имён не смог найти имя"},
    {EAI_FAMILY, "семейство адресов не поддерживается"},
    {EAI_MEMORY, "недостаточно памяти"},
    {EAI_NONAME, "такое имя компьютера не известно"},
    {EAI_SERVICE, "такой порт или служба не известны"},
    {EAI_SOCKTYPE, "тип сокета не поддерживается"},
    {EAI_OVERFLOW, "слишком длинное имя"},
    {EAI_NODATA, "у имени нет адреса"},
    {EAI_ADDRFAMILY, "у имени нет адреса нужного семейства"},
};

// The XML parser's error codes (its xmlParserErrors numbers, kept here by number so that
// this layer needs no parser header; the name beside each is the parser's) for what a
// damaged, cut or wrongly encoded file gives. `named`: the parser's first string names what
// the text is about, and follows it.
struct XmlText {
    int code;
    const char* text;
    bool named;
};

constexpr XmlText kXmlParseTexts[] = {
    {1, "внутренняя ошибка разбора", false},                                       // INTERNAL_ERROR
    {2, "недостаточно памяти для разбора файла", false},                           // NO_MEMORY
    {3, "файл не начинается как документ", false},                                 // DOCUMENT_START
    {4, "файл пуст или в нём нет ни одного элемента", false},                      // DOCUMENT_EMPTY
    {5, "лишние данные после конца корневого элемента", false},                    // DOCUMENT_END
    {6, "неверная шестнадцатеричная ссылка на символ", false},                     // INVALID_HEX_CHARREF
    {7, "неверная десятичная ссылка на символ", false},                            // INVALID_DEC_CHARREF
    {8, "ссылка на недопустимый символ", false},                                   // INVALID_CHARREF
    {9, "недопустимый символ или байты не в кодировке файла", false},              // INVALID_CHAR
    {10, "файл оборвался на ссылке на символ", false},                             // CHARREF_AT_EOF
    {11, "ссылка на символ перед корневым элементом", false},                      // CHARREF_IN_PROLOG
    {12, "ссылка на символ после корневого элемента", false},                      // CHARREF_IN_EPILOG
    {13, "ссылка на символ в описании типа документа", false},                     // CHARREF_IN_DTD
    {14, "файл оборвался на ссылке на сущность", false},                           // ENTITYREF_AT_EOF
    {15, "ссылка на сущность перед корневым элементом", false},                    // ENTITYREF_IN_PROLOG
    {16, "ссылка на сущность после корневого элемента", false},                    // ENTITYREF_IN_EPILOG
    {17, "ссылка на сущность в описании типа документа", false},                   // ENTITYREF_IN_DTD
    {18, "файл оборвался на ссылке на параметрическую сущность", false},           // PEREF_AT_EOF
    {19, "ссылка на параметрическую сущность перед корневым элементом", false},    // PEREF_IN_PROLOG
    {20, "ссылка на параметрическую сущность после корневого элемента", false},    // PEREF_IN_EPILOG
    {21, "ссылка на параметрическую сущность внутри описания", false},             // PEREF_IN_INT_SUBSET
    {22, "у ссылки на сущность нет имени", false},                                 // ENTITYREF_NO_NAME
    {23, "ссылка на сущность не закрыта точкой с запятой", false},                 // ENTITYREF_SEMICOL_MISSING
    {24, "у ссылки на параметрическую сущность нет имени", false},                 // PEREF_NO_NAME
    {25, "ссылка на параметрическую сущность не закрыта точкой с запятой", false}, // PEREF_SEMICOL_MISSING
    {26, "не объявлена сущность", true},                                           // UNDECLARED_ENTITY
    {27, "не объявлена сущность", true},                                           // WAR_UNDECLARED_ENTITY
    {28, "ссылка на неразбираемую сущность", false},                               // UNPARSED_ENTITY
    {29, "ссылка на внешнюю сущность в значении атрибута", false},                 // ENTITY_IS_EXTERNAL
    {30, "ссылка на параметрическую сущность вне описания типа документа", false}, // ENTITY_IS_PARAMETER
    {31, "неизвестная кодировка", true},                                           // UNKNOWN_ENCODING
    {32, "не поддерживается кодировка", true},                                     // UNSUPPORTED_ENCODING
    {33, "строка не начата кавычкой", false},                                      // STRING_NOT_STARTED
    {34, "строка не закрыта кавычкой", false},                                     // STRING_NOT_CLOSED
    {35, "неверное объявление пространства имён", false},                          // NS_DECL_ERROR
    {36, "не начато значение сущности", false},                                    // ENTITY_NOT_STARTED
    {37, "не закончено значение сущности", false},                                 // ENTITY_NOT_FINISHED
    {38, "знак < в значении атрибута", false},                                     // LT_IN_ATTRIBUTE
    {39, "значение атрибута не начато кавычкой", false},                           // ATTRIBUTE_NOT_STARTED
    {40, "значение атрибута не закрыто кавычкой", false},                          // ATTRIBUTE_NOT_FINISHED
    {41, "не задано значение атрибута", true},                                     // ATTRIBUTE_WITHOUT_VALUE
    {42, "дважды задан атрибут", true},                                            // ATTRIBUTE_REDEFINED
    {43, "не начата строка в кавычках", false},                                    // LITERAL_NOT_STARTED
    {44, "не закончена строка в кавычках", false},                                 // LITERAL_NOT_FINISHED
    {45, "не закрыт комментарий", false},                                          // COMMENT_NOT_FINISHED
    {46, "не начата инструкция обработки", false},                                 // PI_NOT_STARTED
    {47, "не закрыта инструкция обработки", false},                                // PI_NOT_FINISHED
    {48, "не начато описание нотации", false},                                     // NOTATION_NOT_STARTED
    {49, "не закончено описание нотации", false},                                  // NOTATION_NOT_FINISHED
    {50, "не начато описание списка атрибутов", false},                            // ATTLIST_NOT_STARTED
    {51, "не закончено описание списка атрибутов", false},                         // ATTLIST_NOT_FINISHED
    {52, "не начато описание смешанного содержимого", false},                      // MIXED_NOT_STARTED
    {53, "не закончено описание смешанного содержимого", false},                   // MIXED_NOT_FINISHED
    {54, "не начато описание содержимого элемента", false},                        // ELEMCONTENT_NOT_STARTED
    {55, "не закончено описание содержимого элемента", false},                     // ELEMCONTENT_NOT_FINISHED
    {56, "не начато объявление в начале файла", false},                            // XMLDECL_NOT_STARTED
    {57, "не закончено объявление в начале файла", false},                         // XMLDECL_NOT_FINISHED
    {58, "не начата условная секция", false},                                      // CONDSEC_NOT_STARTED
    {59, "не закончена условная секция", false},                                   // CONDSEC_NOT_FINISHED
    {60, "не закончено внешнее описание типа документа", false},                   // EXT_SUBSET_NOT_FINISHED
    {61, "не закончено описание типа документа", false},                           // DOCTYPE_NOT_FINISHED
    {62, "знаки ]]> в тексте недопустимы", false},                                 // MISPLACED_CDATA_END
    {63, "не закрыт блок неразбираемых данных", false},                            // CDATA_NOT_FINISHED
    {64, "зарезервированное имя не на своём месте", false},                        // RESERVED_XML_NAME
    {65, "пропущен пробел", false},                                                // SPACE_REQUIRED
    {66, "пропущен разделитель", false},                                           // SEPARATOR_REQUIRED
    {67, "ожидалось имя или лексема", false},                                      // NMTOKEN_REQUIRED
    {68, "ожидалось имя", false},                                                  // NAME_REQUIRED
    {69, "ожидался текст", false},                                                 // PCDATA_REQUIRED
    {70, "ожидался адрес ресурса", false},                                         // URI_REQUIRED
    {71, "ожидался публичный идентификатор", false},                               // PUBID_REQUIRED
    {72, "ожидался знак <", false},                                                // LT_REQUIRED
    {73, "не найден конец открывающего тега элемента", true},                      // GT_REQUIRED
    {74, "ожидался закрывающий тег", false},                                       // LTSLASH_REQUIRED
    {75, "ожидался знак =", false},                                                // EQUAL_REQUIRED
    {76, "закрывающий тег не совпадает с открывающим тегом элемента", true},       // TAG_NAME_MISMATCH
    {77, "файл оборвался до конца элемента", true},                                // TAG_NOT_FINISHED
    {78, "неверный признак автономности документа", false},                        // STANDALONE_VALUE
    {79, "неверное имя кодировки", false},                                         // ENCODING_NAME
    {80, "два дефиса подряд внутри комментария", false},                           // HYPHEN_IN_COMMENT
    {81, "байты не в кодировке файла", false},                                     // INVALID_ENCODING
    {82, "внешняя сущность в автономном документе", false},                        // EXT_ENTITY_STANDALONE
    {83, "неверная условная секция", false},                                       // CONDSEC_INVALID
    {84, "ожидалось значение", false},                                             // VALUE_REQUIRED
    {85, "открывающие и закрывающие теги не составляют пар", false},               // NOT_WELL_BALANCED
    {86, "лишние данные после конца содержимого", false},                          // EXTRA_CONTENT
    {87, "недопустимый символ в сущности", false},                                 // ENTITY_CHAR_ERROR
    {88, "параметрическая сущность внутри описания", false},                       // ENTITY_PE_INTERNAL
    {89, "сущность ссылается сама на себя", false},                                // ENTITY_LOOP
    {90, "сущность выходит за границы элемента", false},                           // ENTITY_BOUNDARY
    {91, "неверный адрес ресурса", false},                                         // INVALID_URI
    {92, "адрес ресурса с фрагментом", false},                                     // URI_FRAGMENT
    {94, "нет описания типа документа", false},                                    // NO_DTD
    {95, "неверное ключевое слово условной секции", false},                        // CONDSEC_INVALID_KEYWORD
    {96, "в объявлении в начале файла не указана версия", false},                  // VERSION_MISSING
    {97, "неизвестная версия формата", false},                                     // WAR_UNKNOWN_VERSION
    {101, "не указана кодировка", false},                                          // MISSING_ENCODING
    {103, "документ не автономный", false},                                        // NOT_STANDALONE
    {104, "ошибка при обработке сущности", false},                                 // ENTITY_PROCESSING
    {107, "сущность объявлена повторно", false},                                   // WAR_ENTITY_REDEFINED
    {108, "неизвестная версия формата", false},                                    // UNKNOWN_VERSION
    {109, "версия формата не совпадает", false},                                   // VERSION_MISMATCH
    {110, "слишком длинное имя", false},                                           // NAME_TOO_LONG
    {111, "разбор прерван", false},                                                // USER_STOP
};

// How much of a name from the file a text keeps: a box stays readable.
constexpr std::size_t kXmlNameShown = 64;

std::string UnknownCode(long long code) { return "неизвестная ошибка с кодом " + std::to_string(code); }

} // namespace

std::string ErrnoText(int err)
{
    if (err <= 0)
        return HresultText(err);
    const char* text = Find(kErrnoTexts, err);
    return text != nullptr ? text : UnknownCode(err);
}

std::string HresultText(HRESULT hr)
{
    if (const char* text = Find(kNamedCodes, hr))
        return text;
    if (FAILED(hr) && HresultFacility(hr) == FACILITY_ERRNO)
        return ErrnoText(static_cast<int>(HresultCode(hr)));
    if (FAILED(hr) && HresultFacility(hr) == FACILITY_WIN32)
        return "системная ошибка " + std::to_string(HresultCode(hr));
    return SUCCEEDED(hr) ? "операция выполнена успешно" : UnknownCode(hr);
}

std::string ErrorText(std::int32_t code)
{
    if (code > 0)
        return ErrnoText(code);
    return HresultText(code);
}

std::string ResolveErrorText(int code)
{
    if (code == EAI_SYSTEM)
        return ErrnoText(errno);
    const char* text = Find(kResolveTexts, code);
    return text != nullptr ? text : UnknownCode(code);
}

std::string XmlParseErrorText(int code, std::string_view name)
{
    for (const XmlText& row : kXmlParseTexts) {
        if (row.code != code)
            continue;
        std::string text = row.text;
        if (row.named && !name.empty()) {
            std::size_t keep = std::min(name.size(), kXmlNameShown);
            // Cut before a character, never inside one.
            while (keep < name.size() && keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
                --keep;
            text += " " + std::string(name.substr(0, keep)) + (keep < name.size() ? "…" : "");
        }
        return text;
    }
    return "неизвестная ошибка разбора с кодом " + std::to_string(code);
}

std::string FormatErrorCode(std::int32_t code)
{
    char head[48];
    std::snprintf(head, sizeof head, "%d (0x%x) - ", static_cast<int>(code),
                  static_cast<unsigned>(static_cast<std::uint32_t>(code)));
    return head + ErrorText(code);
}

std::string FormatErrorCode(std::int32_t code, std::string_view sentence)
{
    std::string text = FormatErrorCode(code);
    if (sentence.empty())
        return text;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?')
        text += '.';
    text += ' ';
    text += sentence;
    return text;
}

int LastSystemError() { return errno; }

} // namespace platform
