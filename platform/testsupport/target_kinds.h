#pragma once

// Test-only: every kind of thing a name given to a writer can be, each made in a folder of
// its own, and a record of everything around it, so that a test sees what a write touched.
// Kinds that need root (another user's file, a device node, a full file system) fall back
// or are reported unavailable when the test does not run as root.

#include "platform/hresult.h"
#include "platform/testsupport/test_dir.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

enum class TargetKind {
    Missing,
    Regular,
    ReadOnly, // mode 0444
    LinkToRegular,
    LinkToNothing,
    LinkToFolder,
    HardLink, // a regular file that has another name too
    Folder,
    NamedPipe,
    Device,
    Socket,
    OtherUsersFile,     // mode 0644, of another user
    LeftoverLink,       // the usual temporary and partial names beside it are links to a file
    LeftoverOtherUsers, // ... are another user's files
    UnreadableFolder,   // a regular file in a folder of mode 0300
    FullFileSystem,     // a regular file on a file system with no free block
    Unreadable,         // the user's own file of mode 0000
    OtherUsersPrivate,  // mode 0600, of another user
    ReadOnlyMount,      // a regular file on a file system mounted read-only
};

struct TargetKindName {
    TargetKind kind;
    const char* name;
};

inline constexpr TargetKindName kTargetKinds[] = {
    {TargetKind::Missing, "missing"},
    {TargetKind::Regular, "regular file"},
    {TargetKind::ReadOnly, "mode 0444"},
    {TargetKind::LinkToRegular, "link to a regular file"},
    {TargetKind::LinkToNothing, "dangling link"},
    {TargetKind::LinkToFolder, "link to a folder"},
    {TargetKind::HardLink, "hard link of another name"},
    {TargetKind::Folder, "folder"},
    {TargetKind::NamedPipe, "named pipe"},
    {TargetKind::Device, "device"},
    {TargetKind::Socket, "socket"},
    {TargetKind::OtherUsersFile, "another user's file"},
    {TargetKind::LeftoverLink, "leftover temporary and partial that are links"},
    {TargetKind::LeftoverOtherUsers, "leftover temporary and partial of another user"},
    {TargetKind::UnreadableFolder, "folder without read permission"},
    {TargetKind::FullFileSystem, "full file system"},
    {TargetKind::Unreadable, "mode 0000"},
    {TargetKind::OtherUsersPrivate, "another user's 0600 file"},
    {TargetKind::ReadOnlyMount, "read-only file system"},
};

// What the one writer and the append opener refuse a kind with when the test runs as root
// (0: they write it); a full file system refuses only what does not fit.
inline int RefusalOf(TargetKind kind)
{
    switch (kind) {
    case TargetKind::ReadOnly:
    case TargetKind::Unreadable:
        return FILE_E_WRITE_PROTECTED;
    case TargetKind::ReadOnlyMount:
        return EROFS;
    case TargetKind::LinkToNothing:
        return FILE_E_LINK_TO_NOTHING;
    case TargetKind::LinkToFolder:
    case TargetKind::Folder:
        return EISDIR;
    case TargetKind::NamedPipe:
    case TargetKind::Device:
    case TargetKind::Socket:
        return FILE_E_NOT_REGULAR;
    default:
        return 0;
    }
}

// What the reader of regular files (ReadRegularFile) refuses a kind with, read by `reader`
// (root, or the ordinary user who is the files' actor); 0: it reads the old content.
inline int ReadRefusalOf(TargetKind kind, bool asRoot)
{
    switch (kind) {
    case TargetKind::Missing:
    case TargetKind::LinkToNothing:
        return ENOENT;
    case TargetKind::LinkToFolder:
    case TargetKind::Folder:
        return EISDIR;
    case TargetKind::NamedPipe:
    case TargetKind::Device:
        return FILE_E_NOT_REGULAR;
    case TargetKind::Socket:
        return ENXIO;
    case TargetKind::Unreadable:
    case TargetKind::OtherUsersPrivate:
        return asRoot ? 0 : EACCES;
    default:
        return 0;
    }
}

// What a writer that replaces the whole file refuses a kind with as root: a full file system
// takes no new temporary.
inline int ReplaceRefusalOf(TargetKind kind) { return kind == TargetKind::FullFileSystem ? ENOSPC : RefusalOf(kind); }

inline bool RunsAsRoot() { return ::geteuid() == 0; }

// Whether a test may act as another user in `dir`: it runs as root, and every folder above
// `dir` lets others pass (a private temporary folder does not).
inline bool AnotherUserReaches(const std::filesystem::path& dir)
{
    if (!RunsAsRoot())
        return false;
    for (std::filesystem::path p = dir.parent_path();; p = p.parent_path()) {
        struct stat st { };
        if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
        if (p == p.root_path() || p.empty() || p == p.parent_path())
            return true;
    }
}

// Another user than `actor`, for the kinds that need one.
inline uid_t OtherUserThan(uid_t actor) { return actor == 65534 ? 65533 : 65534; }

// Runs `body` in a child process as the ordinary user `uid` (root only): its result, or
// nullopt when the child could not become that user or ended otherwise.
inline std::optional<int> RunAsUser(uid_t uid, const std::function<int()>& body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(1);
        const int result = body();
        ::_exit(::write(channel[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    ::close(channel[1]);
    int result = 0;
    const bool got = child > 0 && ::read(channel[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    ::close(channel[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return result;
}

class TargetOfKind {
public:
    // Makes `fileName` as `kind` in a new folder under `base`, a regular file holding `old`
    // where the kind has one; the files are `actor`'s (the caller's own by default), the
    // leftovers beside it are named `fileName` + each of `leftovers`.
    TargetOfKind(TargetKind kind, const std::filesystem::path& base, const std::string& fileName, std::string_view old,
                 uid_t actor = ::geteuid(), std::vector<std::string> leftovers = {".new", ".partial"})
        : m_Kind(kind), m_Actor(actor)
    {
        namespace fs = std::filesystem;
        m_Root = base / ("case" + std::to_string(static_cast<int>(kind)));
        fs::create_directories(m_Root);
        Own(m_Root, 0755);
        m_Folder = m_Root / "here";
        m_Elsewhere = m_Root / "elsewhere";
        fs::create_directories(m_Folder);
        fs::create_directories(m_Elsewhere);
        if (kind == TargetKind::FullFileSystem || kind == TargetKind::ReadOnlyMount)
            MountSmall(m_Folder);
        Own(m_Folder, 0755);
        Own(m_Elsewhere, 0755);
        m_Name = m_Folder / fileName;
        m_File = m_Name;
        const uid_t other = OtherUserThan(actor);
        switch (kind) {
        case TargetKind::Missing:
            break;
        case TargetKind::Regular:
        case TargetKind::UnreadableFolder:
            Put(m_Name, old, 0644);
            break;
        case TargetKind::ReadOnly:
            Put(m_Name, old, 0444);
            break;
        case TargetKind::LinkToRegular:
            m_File = m_Elsewhere / "linked";
            Put(m_File, old, 0640);
            fs::create_symlink(m_File, m_Name);
            break;
        case TargetKind::LinkToNothing:
            fs::create_symlink(m_Elsewhere / "nothing", m_Name);
            break;
        case TargetKind::LinkToFolder:
            fs::create_symlink(m_Elsewhere, m_Name);
            break;
        case TargetKind::HardLink:
            Put(m_Name, old, 0644);
            fs::create_hard_link(m_Name, m_Elsewhere / "other-name");
            break;
        case TargetKind::Folder:
            fs::create_directory(m_Name);
            Own(m_Name, 0755);
            break;
        case TargetKind::NamedPipe:
            ::mkfifo(m_Name.c_str(), 0666);
            Own(m_Name, 0666);
            break;
        case TargetKind::Device:
            if (::mknod(m_Name.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) { // the null device
                m_Name = m_File = "/dev/null";
            }
            break;
        case TargetKind::Socket: {
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, m_Name.c_str(), sizeof address.sun_path - 1);
            m_Available = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            ::close(s);
            break;
        }
        case TargetKind::OtherUsersFile:
            Put(m_Name, old, 0644);
            m_Available = ::chown(m_Name.c_str(), other, other) == 0;
            break;
        case TargetKind::LeftoverLink:
            Put(m_Name, old, 0644);
            Put(m_Elsewhere / "victim", "not to be touched", 0644);
            for (const std::string& suffix : leftovers)
                fs::create_symlink(m_Elsewhere / "victim", m_Folder / (fileName + suffix));
            break;
        case TargetKind::LeftoverOtherUsers:
            Put(m_Name, old, 0644);
            for (const std::string& suffix : leftovers) {
                Put(m_Folder / (fileName + suffix), "another user's", 0644);
                m_Available = m_Available && ::chown((m_Folder / (fileName + suffix)).c_str(), other, other) == 0;
            }
            break;
        case TargetKind::FullFileSystem:
            Put(m_Name, old, 0644);
            Fill(m_Folder / "filler");
            break;
        case TargetKind::Unreadable:
            Put(m_Name, old, 0000);
            break;
        case TargetKind::OtherUsersPrivate:
            Put(m_Name, old, 0600);
            m_Available = ::chown(m_Name.c_str(), other, other) == 0;
            break;
        case TargetKind::ReadOnlyMount:
            Put(m_Name, old, 0644);
            m_Available =
                m_Mounted && ::mount(nullptr, m_Folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
            break;
        }
        if (kind == TargetKind::UnreadableFolder)
            ::chmod(m_Folder.c_str(), 0300);
        m_Before = Others();
        m_OldContent = Content();
        m_OldMode = Mode();
        m_OldOwner = Owner();
    }

    ~TargetOfKind()
    {
        ::chmod(m_Folder.c_str(), 0755);
        if (m_Mounted)
            ::umount2(m_Folder.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::remove_all(m_Root, ignored);
    }

    TargetOfKind(const TargetOfKind&) = delete;
    TargetOfKind& operator=(const TargetOfKind&) = delete;

    TargetKind Kind() const { return m_Kind; }
    // False when this machine cannot make the kind (not root, no mount): the row is skipped.
    bool Available() const { return m_Available; }
    // What the program is given.
    const std::filesystem::path& Name() const { return m_Name; }
    const std::filesystem::path& Folder() const { return m_Folder; }
    // The regular file the name stands for: where new content must show.
    const std::filesystem::path& File() const { return m_File; }

    // The content of File(), nullopt when there is none.
    std::optional<std::string> Content() const
    {
        struct stat info { };
        if (::stat(m_File.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        std::ifstream in(m_File, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The permission bits of File(); -1 when there is none.
    int Mode() const
    {
        struct stat info { };
        return ::stat(m_File.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
    }
    uid_t Owner() const
    {
        struct stat info { };
        return ::stat(m_File.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
    }

    // Everything around the file: every other entry of the folder and of the folder links
    // lead to, with kind, mode, owner, link text and content; the name itself only when it
    // is not the file (a link must stay the same link).
    std::string Others() const
    {
        std::ostringstream out;
        for (const std::filesystem::path& folder : {m_Folder, m_Elsewhere}) {
            std::map<std::string, std::string> entries;
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
                if (entry.path() == m_File)
                    continue;
                entries[entry.path().filename().string()] = Describe(entry.path());
            }
            for (const auto& [name, text] : entries)
                out << folder.filename().string() << '/' << name << ' ' << text << '\n';
        }
        return out.str();
    }
    // Others() as it was when the target was made.
    const std::string& OthersBefore() const { return m_Before; }

    // The file's content, mode and owner, then Others(): one text to compare with Expected().
    std::string State() const { return StateOf(Content(), Mode(), Owner(), Others()); }
    // State() after a write that replaced the file with `content` (a new file made with
    // `newMode`, an existing one keeping its mode, 0600 when `secret`, and its owner), or after
    // one that was refused (nullopt): the old file as it was. Nothing around it touched.
    std::string Expected(std::optional<std::string_view> content, mode_t newMode = 0644, bool secret = false) const
    {
        if (!content)
            return StateOf(m_OldContent, m_OldMode, m_OldOwner, m_Before);
        const mode_t mask = ::umask(0);
        ::umask(mask);
        const bool made = m_OldMode < 0;
        const int mode = secret ? 0600 : made ? static_cast<int>(newMode & ~mask) : m_OldMode;
        return StateOf(std::string(*content), mode, made ? ::geteuid() : m_OldOwner, m_Before);
    }

private:
    static std::string StateOf(const std::optional<std::string>& content, int mode, uid_t owner,
                               const std::string& others)
    {
        std::ostringstream out;
        out << "content " << (content ? '"' + *content + '"' : std::string("none")) << "\nmode " << std::oct << mode
            << std::dec << "\nowner " << owner << '\n'
            << others;
        return out.str();
    }

    static std::string Describe(const std::filesystem::path& path)
    {
        struct stat info { };
        if (::lstat(path.c_str(), &info) != 0)
            return "gone";
        std::ostringstream out;
        out << std::oct << (info.st_mode & 0177777) << std::dec << " uid " << info.st_uid;
        if (S_ISLNK(info.st_mode)) {
            std::error_code ec;
            out << " -> " << std::filesystem::read_symlink(path, ec).string();
        } else if (S_ISREG(info.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)), {});
            out << " size " << content.size() << " hash " << std::hash<std::string>{}(content) << " inode "
                << info.st_ino;
        }
        return out.str();
    }

    void Own(const std::filesystem::path& path, mode_t mode) const
    {
        if (RunsAsRoot())
            (void)::lchown(path.c_str(), m_Actor, m_Actor);
        if (!std::filesystem::is_symlink(path))
            ::chmod(path.c_str(), mode);
    }

    void Put(const std::filesystem::path& path, std::string_view bytes, mode_t mode) const
    {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        Own(path, mode);
    }

    // A small file system of its own at `folder`, in a mount namespace of this process's own
    // where that can be had (a crashed test then leaves no mount behind).
    void MountSmall(const std::filesystem::path& folder)
    {
        static const bool ownNamespace =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        (void)ownNamespace;
        m_Mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
        m_Available = m_Mounted;
    }

    static void Fill(const std::filesystem::path& path)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const std::string block(4096, 'f');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) { }
        const char one = 'f';
        while (fd >= 0 && ::write(fd, &one, 1) > 0) { }
        if (fd >= 0)
            ::close(fd);
    }

    TargetKind m_Kind;
    uid_t m_Actor;
    bool m_Available = true;
    bool m_Mounted = false;
    std::filesystem::path m_Root, m_Folder, m_Elsewhere, m_Name, m_File;
    std::string m_Before;
    std::optional<std::string> m_OldContent;
    int m_OldMode = -1;
    uid_t m_OldOwner = 0;
};

} // namespace platform::testing
