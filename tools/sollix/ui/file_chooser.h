#pragma once

// The file dialogs of the main window behind one interface, so that the end-to-end tests
// answer them with scripted paths.

#include <QString>
#include <QWidget>

#include <deque>
#include <optional>
#include <string>
#include <vector>

struct FileChoice {
    QString title;
    QString folder;      // where the dialog opens
    QString fileName;    // proposed name (save)
    QString filterLabel; // "Образы NVRAM(*.N0407653)"
    bool save = false;   // a save: the name need not exist
    QString hidden;      // names ending so are not offered (".partial": no image to load)
};

class IFileChooser {
public:
    virtual ~IFileChooser() = default;
    // The chosen path; nullopt when the user cancelled.
    virtual std::optional<QString> Choose(QWidget* parent, const FileChoice& choice) = 0;
};

// The window system's file dialogs.
class CQtFileChooser final : public IFileChooser {
public:
    std::optional<QString> Choose(QWidget* parent, const FileChoice& choice) override;
};

// Paths given in advance, one per dialog; an empty one or none left cancels, "default"
// takes the proposed name in the proposed folder.
class CScriptedFileChooser final : public IFileChooser {
public:
    explicit CScriptedFileChooser(std::vector<std::string> paths);
    std::optional<QString> Choose(QWidget* parent, const FileChoice& choice) override;
    // What the dialogs were asked, in order.
    const std::vector<FileChoice>& Asked() const noexcept { return m_Asked; }

private:
    std::deque<std::string> m_Paths;
    std::vector<FileChoice> m_Asked;
};
