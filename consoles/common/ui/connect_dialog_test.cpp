#include <QApplication>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "consoles/common/password_store.h"
#include "consoles/common/ui/connect_dialog.h"
#include "core/app/scripted_message_boxes.h"
#include "core/bus/error_xml.h"
#include "platform/error_text.h"
#include "platform/hresult.h"
#include "platform/testsupport/test_dir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

namespace {

bool BindSocket(const std::filesystem::path& path)
{
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const bool bound = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return bound;
}

} // namespace

class ConnectDialogTest : public QObject {
    Q_OBJECT

    fs::path dir;
    std::unique_ptr<CPasswordStore> passwords;
    CScriptedMessageBoxes boxes;
    ConnectionParams params;
    std::vector<std::string> reports;
    std::vector<int> codes;
    int connects = 0;
    bool connectResult = false;
    std::string fileAtConnect;

    std::unique_ptr<CConnectDlg> Open()
    {
        CConnectDlg::Hooks hooks;
        hooks.connect = [this] {
            ++connects;
            fileAtConnect = ReadFile(dir / "Param.XML");
            return connectResult;
        };
        hooks.report = [this](const ErrorXML& e) {
            reports.push_back(e.Text());
            codes.push_back(e.ReportedCode());
        };
        return std::make_unique<CConnectDlg>(params, dir / "Param.XML", *passwords, boxes, hooks);
    }
    void Fill(CConnectDlg& dlg, QStringList values)
    {
        const int ids[] = {1001, 1005, 1011, 1012, 1006, 1007, 1008, 1009};
        for (int i = 0; i < 8; ++i)
            dlg.Field(ids[i]).setText(values[i]);
    }

private slots:
    void init()
    {
        dir = platform::testing::UniqueTempDir("hhconnect_");
        passwords = std::make_unique<CPasswordStore>(dir / "key");
        boxes.Clear();
        params = {};
        reports.clear();
        codes.clear();
        connects = 0;
        connectResult = false;
    }
    void cleanup() { fs::remove_all(dir); }

    void firstStartShowsDefaultsAndRefusesThePort()
    {
        auto dlg = Open();
        QCOMPARE(dlg->windowTitle(), QString("Подключение"));
        QCOMPARE(dlg->Field(1001).text(), QString("0.0.0.0"));
        QCOMPARE(dlg->Field(1005).text(), QString("0"));
        QCOMPARE(dlg->Field(1011).text(), QString());
        QCOMPARE(dlg->Field(1009).text(), QString("0"));
        QCOMPARE(dlg->Field(1012).echoMode(), QLineEdit::Password);
        dlg->OnConnect();
        QCOMPARE(boxes.Texts(), std::vector<std::string>{"Введите целое число от 5000 до 63000."});
        QCOMPARE(connects, 0);
        QVERIFY(!fs::exists(dir / "Param.XML"));
    }

    void rangesOfTheUnitFields_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("subnet") << 1006 << "63001"
                                << "Введите целое число от 0 до 63000.";
        QTest::newRow("UM") << 1007 << "255"
                            << "Введите целое число от 0 до 254.";
        QTest::newRow("slot") << 1008 << "15"
                              << "Введите целое число от 0 до 14.";
        QTest::newRow("address 0") << 1009 << "0"
                                   << "Введите целое число от 1 до 63.";
    }
    void rangesOfTheUnitFields()
    {
        QFETCH(int, id);
        QFETCH(QString, value);
        QFETCH(QString, text);
        auto dlg = Open();
        Fill(*dlg, {"10.0.0.5", "5000", "op", "12", "5", "3", "2", "7"});
        dlg->Field(id).setText(value);
        dlg->OnConnect();
        QCOMPARE(QString::fromStdString(boxes.Texts().at(0)), text);
        QCOMPARE(connects, 0);
    }

    void savesBeforeConnectingAndStaysOpenOnFailure()
    {
        auto dlg = Open();
        dlg->show();
        Fill(*dlg, {"10.0.0", "5000", "op", "12", "5", "3", "2", "7"});
        dlg->OnConnect();
        QCOMPARE(connects, 1);
        QVERIFY(fileAtConnect.find("AddrServ=\"10.0.0.0\"") != std::string::npos);
        QVERIFY(fileAtConnect.find("12\"") == std::string::npos ||
                fileAtConnect.find("PassWd=\"P1:") != std::string::npos);
        QCOMPARE(params.user, std::string("op"));
        QCOMPARE(params.address, 7);
        QVERIFY(dlg->isVisible());
        connectResult = true;
        dlg->OnConnect();
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
    }

    void reopensWithTheSavedValues()
    {
        {
            auto dlg = Open();
            Fill(*dlg, {"192.168.1.10", "6000", "Оператор", "Пароль1", "100", "5", "7", "1"});
            dlg->OnConnect();
        }
        params = {};
        auto dlg = Open();
        QCOMPARE(dlg->Field(1001).text(), QString("192.168.1.10"));
        QCOMPARE(dlg->Field(1011).text(), QString("Оператор"));
        QCOMPARE(dlg->Field(1012).text(), QString("Пароль1"));
        QCOMPARE(dlg->Field(1006).text(), QString("100"));
        QVERIFY(ReadFile(dir / "Param.XML").find("Пароль1") == std::string::npos);
    }

    // A value that does not read makes the file a damaged one: kept aside, the values that read
    // shown, one box that names the value and what it should be; the next connect writes anew.
    void aValueThatDoesNotReadKeepsTheFileAsideAndShowsTheRest_data()
    {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("field");
        QTest::newRow("UM") << "UM"
                            << "x3" << 1007;
        QTest::newRow("Addr") << "Addr"
                              << "nine" << 1009;
    }
    void aValueThatDoesNotReadKeepsTheFileAsideAndShowsTheRest()
    {
        QFETCH(QString, attribute);
        QFETCH(QString, value);
        QFETCH(int, field);
        const fs::path file = dir / "Param.XML";
        const auto value_of = [&](const char* name, const char* good) {
            return attribute == name ? value.toStdString() : std::string(good);
        };
        const std::string bad = "<Disp AddrServ=\"10.0.0.5\" PortServ=\"5000\" SubNet=\"12\" UM=\"" +
            value_of("UM", "3") + "\" Slot=\"2\" Addr=\"" + value_of("Addr", "7") + "\"/>";
        std::ofstream(file, std::ios::binary) << bad;
        auto dlg = Open();
        // One box with the warning icon that says it once: the value, what it should be, where
        // the file went; no system text after it.
        QVERIFY(reports.empty());
        const fs::path aside = dir / "Param.XML.bad";
        const std::string expected = "Файл параметров повреждён (Ошибка при чтении параметра " +
            attribute.toStdString() + " элемента Disp: \"" + value.toStdString() +
            "\" - ожидалось целое число от -2147483648 до 2147483647) и сохранён как " + aside.string() +
            ". Параметры заданы заново.";
        const std::vector<ShownBox> shown = boxes.Shown();
        QCOMPARE(shown.size(), std::size_t(1));
        QVERIFY2(shown[0].text == expected, shown[0].text.c_str());
        QCOMPARE(shown[0].icon, BoxIcon::Warning);
        QCOMPARE(ReadFile(aside), bad);
        QCOMPARE(dlg->Field(1001).text(), QString("10.0.0.5"));
        QCOMPARE(dlg->Field(1005).text(), QString("5000"));
        QCOMPARE(dlg->Field(1006).text(), QString("12"));
        QCOMPARE(dlg->Field(1008).text(), QString("2"));
        QCOMPARE(dlg->Field(field).text(), QString("0")); // as constructed
        Fill(*dlg, {"10.0.0.1", "5000", "op", "12", "5", "3", "2", "7"});
        dlg->OnConnect();
        QCOMPARE(connects, 1);
        QVERIFY(ReadFile(file).find("10.0.0.1") != std::string::npos);
        QCOMPARE(ReadFile(aside), bad);
    }

    void aFileThatDoesNotLoadIsToldByItsCause_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("kind"); // of what stands as the file: "file", "folder" or "pipe"
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("putAside");
        // A parse or a check failed: no system code; the system refused: its code.
        QTest::newRow("malformed") << QByteArray("<?xml version=\"1.0\"?><Disp Number=\"0\"><broken") << "file"
                                   << QString("не найден конец открывающего тега элемента broken (строка 1)") << 0
                                   << true;
        QTest::newRow("wrongly rooted") << QByteArray("<Other AddrServ=\"10.0.0.5\"/>") << "file"
                                        << QString("корневой элемент не Disp") << 0 << true;
        // Too large to read: put aside all the same, and said so.
        QTest::newRow("too large") << QByteArray(9 << 20, ' ') << "file"
                                   << QString("9437184 байта, больше допустимых 8388608") << 0 << true;
        // Not a regular file: said in words, with no system code (the refusal is our own).
        QTest::newRow("a folder") << QByteArray() << "folder" << QString("не обычный файл") << 0 << false;
        // A named pipe with no writer is not waited on.
        QTest::newRow("a named pipe") << QByteArray() << "pipe" << QString("не обычный файл") << 0 << false;
        // The system refused the open: its reason once, nothing put aside, not called damaged.
        QTest::newRow("a socket") << QByteArray() << "socket" << QString::fromStdString(platform::ErrnoText(ENXIO)) << 0
                                  << false;
    }
    void aFileThatDoesNotLoadIsToldByItsCause()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, kind);
        QFETCH(QString, cause);
        QFETCH(int, code);
        QFETCH(bool, putAside);
        const fs::path file = dir / "Param.XML";
        if (kind == "folder")
            fs::create_directories(file);
        else if (kind == "pipe")
            QCOMPARE(::mkfifo(file.c_str(), 0600), 0);
        else if (kind == "socket")
            QVERIFY(BindSocket(file));
        else
            std::ofstream(file, std::ios::binary) << content.toStdString();
        auto dlg = Open();
        const fs::path aside = dir / "Param.XML.bad";
        QCOMPARE(fs::exists(aside), putAside);
        if (!putAside) {
            QCOMPARE(reports.size(), std::size_t(1));
            QCOMPARE(codes, std::vector<int>{code});
            QVERIFY2(QString::fromStdString(reports[0]).count(cause) == 1, reports[0].c_str());
            QVERIFY2(reports[0].find(file.string()) != std::string::npos, reports[0].c_str());
            QVERIFY2(reports[0].find("повреждён") == std::string::npos, reports[0].c_str());
            return;
        }
        // Put aside: one warning box in words, nothing through the error report.
        QVERIFY(reports.empty());
        QCOMPARE(boxes.Count(), std::size_t(1));
        const ShownBox box = boxes.Shown()[0];
        QCOMPARE(box.icon, BoxIcon::Warning);
        QVERIFY2(QString::fromStdString(box.text).count(cause) == 1, box.text.c_str());
        QVERIFY2(box.text.find("повреждён") != std::string::npos && box.text.find(aside.string()) != std::string::npos,
                 box.text.c_str());
        QVERIFY2(box.text.find("(0x") == std::string::npos, box.text.c_str());
        QCOMPARE(QByteArray::fromStdString(ReadFile(aside)), content);
        // The next connection writes a new file and leaves the kept one alone.
        Fill(*dlg, {"10.0.0.1", "5000", "op", "12", "5", "3", "2", "7"});
        dlg->OnConnect();
        QCOMPARE(connects, 1);
        QVERIFY(ReadFile(file).find("10.0.0.1") != std::string::npos);
        QCOMPARE(QByteArray::fromStdString(ReadFile(aside)), content);
    }

    // The damage after the kept copies are full: the report names the deleted oldest copy.
    void theReportSaysWhenTheOldestKeptCopyWasDeleted()
    {
        const fs::path file = dir / "Param.XML";
        for (int n = 0; n < kKeptDamagedCopies; ++n)
            std::ofstream(KeptCopyName(file, n)) << "older";
        std::ofstream(file) << "<Disp";
        auto dlg = Open();
        const std::vector<std::string> texts = boxes.Texts();
        QCOMPARE(texts.size(), std::size_t(1));
        const std::string deleted = "Удалена самая старая сохранённая копия повреждённого файла " +
            KeptCopyName(file, kKeptDamagedCopies - 1).string();
        QVERIFY2(texts[0].find(deleted) != std::string::npos, texts[0].c_str());
        QVERIFY2(texts[0].find(KeptCopyName(file, 0).string() + ".") != std::string::npos, texts[0].c_str());
    }

    void userAndPasswordTakeOnlyWindows1251()
    {
        auto dlg = Open();
        dlg->Field(1011).insert("оп€"); // € has a windows-1251 byte
        QCOMPARE(dlg->Field(1011).text(), QString("оп€"));
        dlg->Field(1012).insert("a");
        dlg->Field(1012).insert(QString::fromUtf8("\u4e2d"));
        dlg->Field(1012).insert("b");
        QCOMPARE(dlg->Field(1012).text(), QString("ab"));
    }
};

QTEST_MAIN(ConnectDialogTest)
#include "connect_dialog_test.moc"
