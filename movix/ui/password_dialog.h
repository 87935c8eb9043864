#pragma once

// The password dialog "Пароль" asked before permissions are written to a station: one masked
// edit, "Продолжить" (the default) and "Отменить".

#include <QDialog>

#include <optional>
#include <string>

class QLineEdit;

class CPassWD final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kEditId = 6005;

    explicit CPassWD(QWidget* parent = nullptr);
    ~CPassWD() override;

    QLineEdit* Edit() const noexcept { return m_Edit; }
    // The typed text, taken when the dialog is accepted.
    std::string m_strPassword;

    // Shows the dialog modally: the typed text, or nullopt when cancelled.
    static std::optional<std::string> Ask(QWidget* parent);

protected:
    void DoDataExchange();

private:
    QLineEdit* m_Edit = nullptr;
};
