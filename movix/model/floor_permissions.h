#pragma once

// Floor permissions of a lift control station, read and written through the Scenara script
// program: the child's argument vector and its start without a shell, the reader of the
// display rows it writes out, the writer of the script that sets the permissions, the
// password check, and the runner that ties them to a lift.

#include "core/app/message_box.h"
#include "movix/model/floor_flags.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CLift;

namespace permissions {

inline constexpr char kScenaraProgram[] = "Scenara";
inline constexpr char kGetScript[] = "GetAskCmd.Scr";
inline constexpr char kGetOutput[] = "GetAskCmd.Out";
inline constexpr char kPutScript[] = "PutAskCmd.Scr";
inline constexpr char kPutOutput[] = "PutAskCmd.Out";
inline constexpr char kPermissionScript[] = "pf_32.Scr";

// Answer lines shorter than this are not taken; a line this long or longer ends the reading.
inline constexpr std::size_t kMinAnswerLine = 22;
inline constexpr std::size_t kMaxAnswerLine = 100;
// A row tail this short has not come from a permission row.
inline constexpr std::size_t kMinRowTail = 13;
inline constexpr std::size_t kMaxKeys = 6;
inline constexpr std::size_t kValueLength = 8;

// The station a run talks to, as the lift's start gave it.
struct ScenaraTarget {
    int subnet = 0; // N; 65536 + R on the manager server
    int module = 0;
    int slot = 0;
    int address = 0;
    int managerIndex = 0;
    std::string computer; // -c; empty: this computer
};

// program -h -nN -uU -sS -aA -rR -iSCRIPT -oOUTPUT -cC, one argument each.
std::vector<std::string> ScenaraArguments(const std::string& program, const ScenaraTarget& target,
                                          const std::string& script, const std::string& output);
// The arguments joined by blanks, as the failure box shows the command line.
std::string CommandLineText(const std::vector<std::string>& arguments);

struct ChildResult {
    enum class Status { Exited, Signalled, NotStarted };
    Status status = Status::NotStarted;
    int code = -1; // exit code, or the signal
    int error = 0; // errno of a failed start
    bool Succeeded() const noexcept { return status == Status::Exited && code == 0; }
};

// Starts arguments[0] with this argument vector (no shell), the process's environment and
// `folder` as its current folder (empty: ours), every descriptor above 2 closed in the
// child; waits for it without a limit. A program that cannot be executed gives NotStarted.
ChildResult RunChild(const std::vector<std::string>& arguments, const std::filesystem::path& folder = {});

// Applies the permission rows of Scenara's output to `flags`: a line counts when it has at
// least 22 characters (a CR before its end dropped) and starts with "at CUDE CUDE" in any
// letter case; its floor index (from column 16) 0..31 selects the mask bits (columns 19-21,
// '0' = forbidden) and the row tail and keys. Reading ends at a line of 100 characters or
// more; a last line without a line end is not used. Returns the number of rows taken.
int ReadPermissionAnswers(std::istream& in, CFloorFlags& flags);
// The floor index of an answer line (columns 16..), or -1 without digits or above 99.
int AnswerFloorIndex(std::string_view line);

// True when every floor the masks cover (0..min(n,32)-1) holds a row tail of a permission row.
bool PermissionsRequested(const CFloorFlags& flags, int floorCount);

// The text of pf_32.Scr (windows-1251, LF line ends) for floors 0..min(n,32)-1, or nullopt
// when the station text of a floor cannot be written into a script safely: keys of more than
// 6 characters, a value not of 8, a control character or one of ; { } \ /.
std::optional<std::string> PermissionScript(const CFloorFlags& flags, int floorCount);

// The typed password against the -p value: never true for an empty -p value; the time taken
// does not depend on where the texts differ.
bool PasswordMatches(std::string_view expected, std::string_view typed) noexcept;

// What the runner needs of the windows.
struct PermissionUi {
    CMessageBoxService* boxes = nullptr;
    // The password dialog: the typed text, or nullopt when cancelled.
    std::function<std::optional<std::string>()> askPassword;
    // Around the wait for the child (a wait cursor), and before it (repaint the view).
    std::function<void(bool waiting)> busy;
    std::function<void()> beforeRequest;
    // The floor marks of the lift changed.
    std::function<void(int liftId)> redraw;
    // Whether the monitor knows the lift's server gone (its shafts say so); null: never.
    std::function<bool(const CLift& lift)> serverGone;
};

enum class PermissionToggle { Orders, CallsUp, CallsDown };

class FloorPermissionRunner {
public:
    // `program`: the Scenara executable; `folder`: where the scripts and outputs lie and where
    // the child runs (empty: the current folder); `password`: the -p value.
    FloorPermissionRunner(std::filesystem::path program, std::string computer, std::string password, PermissionUi ui,
                          std::filesystem::path folder = {});
    ~FloorPermissionRunner();
    FloorPermissionRunner(const FloorPermissionRunner&) = delete;
    FloorPermissionRunner& operator=(const FloorPermissionRunner&) = delete;

    // Reads the station's permissions into the lift; true when the run succeeded.
    bool Request(CLift& lift);
    // Inverts one permission of the lift's selected floor (nothing for floor 0 or above 32).
    bool Toggle(CLift& lift, PermissionToggle which);
    // Writes pf_32.Scr, asks for the password and runs the write script; true when it ran.
    // After a write that failed, what the station holds is not known: it is asked again
    // (without a box of its own), and when that fails too the lift shows again what the
    // station last confirmed, not the toggles it may never have taken. With the server known
    // gone it is not asked: that run could only add its own box to what the shafts say.
    bool Write(CLift& lift);

    ScenaraTarget TargetOf(const CLift& lift) const;

private:
    struct Masks {
        std::uint32_t callsUp = 0xFFFFFFFFu, callsDown = 0xFFFFFFFFu, orders = 0xFFFFFFFFu;
    };
    // `quiet`: a failure shows no box.
    bool Run(const ScenaraTarget& target, const char* script, const char* output, bool quiet = false);
    // The station's answer into the lift (and as confirmed); false when the run failed.
    bool ReadStation(CLift& lift, bool quiet);
    void Confirmed(const CLift& lift);
    void Box(int stringId, const std::string& suffix, BoxIcon icon);
    std::filesystem::path InFolder(const char* name) const;

    std::filesystem::path m_Program;
    std::string m_Computer;
    std::string m_Password;
    PermissionUi m_Ui;
    std::map<int, Masks> m_Confirmed; // by lift id: what its station last confirmed
    std::filesystem::path m_Folder;
};

} // namespace permissions
