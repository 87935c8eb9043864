#include "platform/private_folder.h"

#include "platform/error_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

std::string ModeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// What makes a folder or file unfit to be private; empty when nothing does.
std::string PrivateFault(const struct stat& st, mode_t type)
{
    if (type == S_IFDIR && !S_ISDIR(st.st_mode))
        return "не является папкой";
    if (type == S_IFREG && !S_ISREG(st.st_mode))
        return "не является обычным файлом";
    if (type == S_IFIFO && !S_ISFIFO(st.st_mode))
        return "не является именованным каналом";
    if (st.st_uid != ::geteuid())
        return "принадлежит другому пользователю (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & 077) != 0)
        return "доступ имеют другие пользователи (режим " + ModeText(st.st_mode) + ")";
    return {};
}

bool OwnedByUserOrRoot(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// A folder above the private ones: nobody else can replace what is in it.
std::string ParentFault(const struct stat& st)
{
    if (!OwnedByUserOrRoot(st))
        return "принадлежит другому пользователю (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
        return "изменять могут другие пользователи (режим " + ModeText(st.st_mode) + ")";
    return {};
}

bool Fail(FolderError& error, int code, const std::string& what, const std::filesystem::path& path,
          const std::string& reason)
{
    error.code = code;
    error.text = what + " " + path.string() + ": " + reason;
    return false;
}

} // namespace

PrivateFolder::~PrivateFolder()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : m_Fd(std::exchange(other.m_Fd, -1)), m_Path(std::move(other.m_Path))
{
}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept
{
    if (this != &other) {
        if (m_Fd >= 0)
            ::close(m_Fd);
        m_Fd = std::exchange(other.m_Fd, -1);
        m_Path = std::move(other.m_Path);
    }
    return *this;
}

bool PrivateFolder::Open(const std::filesystem::path& path, FolderError& error)
{
    *this = PrivateFolder();
    const std::filesystem::path normal = path.lexically_normal();
    std::vector<std::string> parts;
    for (const auto& part : normal.relative_path())
        if (!part.empty())
            parts.push_back(part.string());
    if (!normal.is_absolute() || parts.empty())
        return Fail(error, 0, "Папка", path, "не является абсолютным путём ниже корня");

    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Fail(error, errno, "Папка", "/", std::string("не открывается: ") + ErrnoText(errno));
    std::filesystem::path at = "/";
    bool createdAbove = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const char* name = parts[i].c_str();
        at /= parts[i];
        bool created = false;
        if (parts[i] == "..") {
            ::close(fd);
            return Fail(error, 0, "Папка", path, "выводит из своей родительской папки");
        }
        if (::mkdirat(fd, name, 0700) == 0) {
            created = true;
        } else if (errno != EEXIST) {
            const int code = errno;
            ::close(fd);
            return Fail(error, code, "Папка", at, std::string("не создаётся: ") + ErrnoText(code));
        }
        // Parts made here and the folder itself are private; what was above them already is
        // only checked not to be in another user's hands.
        const bool strict = created || createdAbove || i + 1 == parts.size();
        struct stat link { };
        if (::fstatat(fd, name, &link, AT_SYMLINK_NOFOLLOW) != 0) {
            const int code = errno;
            ::close(fd);
            return Fail(error, code, "Папка", at, std::string("не читается: ") + ErrnoText(code));
        }
        if (!S_ISLNK(link.st_mode) && !S_ISDIR(link.st_mode)) {
            ::close(fd);
            return Fail(error, 0, "Папка", at, "не является папкой");
        }
        if (S_ISLNK(link.st_mode) && (strict || !OwnedByUserOrRoot(link))) {
            ::close(fd);
            return Fail(error, 0, "Папка", at,
                        strict ? "является символической ссылкой"
                               : "является символической ссылкой другого пользователя");
        }
        const int next = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (strict ? O_NOFOLLOW : 0));
        const int code = errno;
        ::close(fd);
        if (next < 0)
            return Fail(error, code, "Папка", at, std::string("не открывается: ") + ErrnoText(code));
        fd = next;
        if (created)
            ::fchmod(fd, 0700);
        struct stat st { };
        if (::fstat(fd, &st) != 0) {
            const int statCode = errno;
            ::close(fd);
            return Fail(error, statCode, "Папка", at, std::string("не читается: ") + ErrnoText(statCode));
        }
        const std::string fault = strict ? PrivateFault(st, S_IFDIR) : ParentFault(st);
        if (!fault.empty()) {
            ::close(fd);
            return Fail(error, 0, "Папка", at, fault);
        }
        createdAbove = createdAbove || created;
    }
    m_Fd = fd;
    m_Path = normal;
    return true;
}

bool PrivateFolder::PlainName(const std::string& name, FolderError& error) const
{
    const std::filesystem::path path = m_Path / name;
    if (m_Fd < 0) {
        Fail(error, 0, "Файл", path, "не лежит в открытой папке");
        return false;
    }
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        Fail(error, 0, "Файл", path, "не является простым именем файла");
        return false;
    }
    return true;
}

int PrivateFolder::OpenChecked(const std::string& name, int flags, unsigned type, const char* what,
                               FolderError& error) const
{
    const std::filesystem::path path = m_Path / name;
    const int fd = ::openat(m_Fd, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int code = errno;
        Fail(error, code == ELOOP ? 0 : code, what, path,
             code == ELOOP ? std::string("является символической ссылкой")
                           : std::string("не открывается: ") + ErrnoText(code));
        return -1;
    }
    struct stat st { };
    const std::string fault = ::fstat(fd, &st) != 0 ? std::string("не читается: ") + ErrnoText(errno)
                                                    : PrivateFault(st, static_cast<mode_t>(type));
    if (!fault.empty()) {
        ::close(fd);
        Fail(error, 0, what, path, fault);
        return -1;
    }
    return fd;
}

int PrivateFolder::OpenPipe(const std::string& name, bool reader, FolderError& error) const
{
    if (!PlainName(name, error))
        return -1;
    if (reader && ::mkfifoat(m_Fd, name.c_str(), 0600) != 0 && errno != EEXIST) {
        const int code = errno;
        Fail(error, code, "Канал", m_Path / name, std::string("не создаётся: ") + ErrnoText(code));
        return -1;
    }
    // Read-write for the reader: the pipe then never ends for it, and neither open waits.
    return OpenChecked(name, (reader ? O_RDWR : O_WRONLY) | O_NONBLOCK, S_IFIFO, "Канал", error);
}

int PrivateFolder::OpenFile(const std::string& name, FolderError& error) const
{
    if (!PlainName(name, error))
        return -1;
    return OpenChecked(name, O_RDWR | O_CREAT, S_IFREG, "Файл", error);
}

} // namespace platform
