// The connection editor's checks and questions, and the frame's menu.

#include "pocketa/ui/connection_editor.h"

#include <QDir>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

using namespace pocketa::ui;

namespace {

struct Boxes : CMessageBoxService {
    QStringList texts;
    QList<BoxAnswer> answers; // for the question, in turn
    BoxAnswer Show(std::string_view text, BoxButtons, BoxIcon) override
    {
        texts << QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        if (texts.back() == QStringLiteral("Сохранить ?"))
            return answers.isEmpty() ? BoxAnswer::Cancel : answers.takeFirst();
        return BoxAnswer::Ok;
    }
};

ConnectionFields Sample() { return {"Диспетчерская 1", 0xC0A80105, 6000, 6001, "oper", "secret", true}; }

template <typename T> T* Child(QWidget& w, const char* id) { return w.findChild<T*>(id); }

} // namespace

class ConnectionEditorTest : public QObject {
    Q_OBJECT
private slots:
    void addressesParseAsFarAsTheyRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("ip");
        QTest::newRow("plain") << "192.168.1.5" << 0xC0A80105u;
        QTest::newRow("short") << "10.1" << 0x0A010000u;
        QTest::newRow("bad part") << "10.x.3.4" << 0x0A000304u;
        QTest::newRow("empty") << "" << 0u;
    }
    void addressesParseAsFarAsTheyRead()
    {
        QFETCH(QString, text);
        QFETCH(uint, ip);
        QCOMPARE(ParseIp(text), ip);
    }

    void showsTheConnection()
    {
        ConnectionFields c = Sample();
        Boxes boxes;
        CParDisp dlg(c, true, {}, boxes);
        QCOMPARE(Child<QLineEdit>(dlg, "1001")->text(), QString("192.168.1.5"));
        QCOMPARE(Child<QLineEdit>(dlg, "1005")->text(), QString("6000"));
        QCOMPARE(Child<QLineEdit>(dlg, "1012")->echoMode(), QLineEdit::Password);
        QCOMPARE(Child<QLineEdit>(dlg, "1011")->maxLength(), 16);
        QCOMPARE(Child<QLineEdit>(dlg, "1001")->maxLength(), 15);
        QVERIFY(Child<QCheckBox>(dlg, "1024")->isChecked());
        QVERIFY(!dlg.Changed());
        dlg.resize(240, 320);
        dlg.show();
        QDir().mkpath(ZORV_SCREENSHOT_DIR);
        QVERIFY(dlg.grab().save(ZORV_SCREENSHOT_DIR "/connection-editor.png"));
    }

    void unchangedEditEndsWithoutAsking()
    {
        for (const char* how : {"save", "cancel", "close"}) {
            ConnectionFields c = Sample();
            Boxes boxes;
            CParDisp dlg(c, true, {}, boxes);
            dlg.show();
            if (QByteArray(how) == "close")
                dlg.close();
            else
                QTest::mouseClick(Child<QPushButton>(dlg, QByteArray(how) == "save" ? "1" : "2"), Qt::LeftButton);
            QCOMPARE(dlg.result(), 2);
            QVERIFY(boxes.texts.isEmpty());
        }
    }

    void changesAreAskedFor()
    {
        ConnectionFields c = Sample();
        Boxes boxes;
        boxes.answers = {BoxAnswer::Cancel, BoxAnswer::No};
        CParDisp dlg(c, true, {}, boxes);
        dlg.show();
        QTest::keyClick(Child<QLineEdit>(dlg, "1011"), Qt::Key_X);
        QVERIFY(dlg.Changed());
        dlg.close();
        QVERIFY(dlg.isVisible()); // Cancel stays
        QTest::mouseClick(Child<QPushButton>(dlg, "2"), Qt::LeftButton);
        QCOMPARE(dlg.result(), 2);
        QCOMPARE(boxes.texts, QStringList({"Сохранить ?", "Сохранить ?"}));
        QCOMPARE(c.user, QString("oper")); // No stores nothing
    }

    void aNewConnectionAlwaysAsks()
    {
        ConnectionFields c;
        Boxes boxes;
        boxes.answers = {BoxAnswer::No};
        CParDisp asked(c, false, {}, boxes);
        asked.show();
        QCOMPARE(Child<QLineEdit>(asked, "1001")->text(), QString()); // no server yet: nothing to refuse
        asked.reject();
        QCOMPARE(boxes.texts, QStringList({"Сохранить ?"}));
        QCOMPARE(asked.result(), 2);
    }

    void storeChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("dataPort");
        QTest::addColumn<QString>("voicePort");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("result");
        QTest::newRow("own name kept") << "Диспетчерская 1"
                                       << "6000"
                                       << "6001"
                                       << "10.0.0.7"
                                       << "" << 1;
        QTest::newRow("another's name") << "Диспетчерская 2"
                                        << "6000"
                                        << "6001"
                                        << "10.0.0.7"
                                        << "Подключение с указанным именем уже заведено" << 0;
        QTest::newRow("name differs in case") << "диспетчерская 2"
                                              << "6000"
                                              << "6001"
                                              << "10.0.0.7"
                                              << "" << 1;
        QTest::newRow("equal ports") << "Новая"
                                     << "6000"
                                     << "6000"
                                     << "10.0.0.7"
                                     << "Порт данных не может быть равен порту звука" << 0;
        QTest::newRow("port below range") << "Новая"
                                          << "4999"
                                          << "6000"
                                          << "10.0.0.7"
                                          << "Введите целое число от 5000 до 63000." << 0;
        QTest::newRow("port above range") << "Новая"
                                          << "6000"
                                          << "63001"
                                          << "10.0.0.7"
                                          << "Введите целое число от 5000 до 63000." << 0;
        QTest::newRow("empty name") << ""
                                    << "5000"
                                    << "63000"
                                    << "10.0.0.7"
                                    << "" << 1;
        const QString refused = "Неверный IP адрес сервера: нужны четыре числа от 0 до 255 через точку, не 0.0.0.0";
        QTest::newRow("address 0.0.0.0") << "Новая"
                                         << "6000"
                                         << "6001"
                                         << "0.0.0.0" << refused << 0;
        QTest::newRow("address of three parts") << "Новая"
                                                << "6000"
                                                << "6001"
                                                << "10.0.7" << refused << 0;
        QTest::newRow("address part above 255") << "Новая"
                                                << "6000"
                                                << "6001"
                                                << "10.0.0.300" << refused << 0;
        QTest::newRow("address with a letter") << "Новая"
                                               << "6000"
                                               << "6001"
                                               << "10.0.x.7" << refused << 0;
        QTest::newRow("address with blanks") << "Новая"
                                             << "6000"
                                             << "6001"
                                             << " 10.0.0.7 "
                                             << "" << 1;
    }
    void storeChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, dataPort);
        QFETCH(QString, voicePort);
        QFETCH(QString, address);
        QFETCH(QString, box);
        QFETCH(int, result);
        ConnectionFields c = Sample();
        Boxes boxes;
        boxes.answers = {BoxAnswer::Yes};
        CParDisp dlg(c, true, {"Диспетчерская 2"}, boxes);
        dlg.show();
        Child<QLineEdit>(dlg, "1003")->setText(name);
        Child<QLineEdit>(dlg, "1005")->setText(dataPort);
        Child<QLineEdit>(dlg, "1013")->setText(voicePort);
        Child<QLineEdit>(dlg, "1001")->setText(address);
        QTest::mouseClick(Child<QPushButton>(dlg, "1"), Qt::LeftButton);
        QCOMPARE(boxes.texts.value(0), QString("Сохранить ?"));
        QCOMPARE(boxes.texts.value(1), box);
        if (result == 1) {
            QCOMPARE(dlg.result(), 1);
            QCOMPARE(c.name, name);
            QCOMPARE(c.serverIp, 0x0A000007u);
            QCOMPARE(int(c.dataPort), dataPort.toInt());
            QCOMPARE(int(c.voicePort), voicePort.toInt());
        } else {
            QVERIFY(dlg.isVisible()); // stays open
            QCOMPARE(c.name, QString("Диспетчерская 1"));
            QCOMPARE(c.serverIp, 0xC0A80105u);
        }
    }

    void portsTakeDigitsOnly()
    {
        ConnectionFields c = Sample();
        Boxes boxes;
        CParDisp dlg(c, true, {}, boxes);
        QLineEdit* port = Child<QLineEdit>(dlg, "1005");
        port->clear();
        QTest::keyClicks(port, "6a0-0");
        QCOMPARE(port->text(), QString("600"));
    }

    void frameMenu()
    {
        CMainFrame frame;
        QStringList titles;
        for (QAction* a : frame.menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, QStringList({"Меню"}));
        QMenu* menu = frame.menuBar()->actions().front()->menu();
        QCOMPARE(menu->actions().at(0)->text(), QString("Режимы"));
        QCOMPARE(menu->actions().at(1)->text(), QString("Помощь"));
        QCOMPARE(frame.ExitAction()->text(), QString("Выход"));
        QCOMPARE(frame.ExitAction()->data().toInt(), kCmdExit);
        QCOMPARE(frame.AboutAction()->text(), QString("О Pocketa..."));
        frame.show();
        frame.ExitAction()->trigger();
        QVERIFY(!frame.isVisible());
    }
};

QTEST_MAIN(ConnectionEditorTest)
#include "connection_editor_test.moc"
