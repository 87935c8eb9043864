#include "platform/error_text.h"

#include <netdb.h>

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

std::string FormatErrorCode(std::int32_t code)
{
    char head[48];
    std::snprintf(head, sizeof head, "%d (0x%x) - ", static_cast<int>(code),
                  static_cast<unsigned>(static_cast<std::uint32_t>(code)));
    return head + ErrorText(code);
}

int LastSystemError() { return errno; }

} // namespace platform
