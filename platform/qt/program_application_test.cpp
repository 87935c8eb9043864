#include "platform/qt/program_application.h"

#include "platform/qt/qt_texts_check.h"

#include <QTest>

using platform::qt::ProgramApplication;
namespace check = platform::qt::testing;

// The application of Kvintor, Pocketa, Blokver and Stanver, and the base of the others'.
class ProgramApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void qtTranslationIsInstalled()
    {
        auto* app = dynamic_cast<ProgramApplication*>(QCoreApplication::instance());
        QVERIFY(app != nullptr);
        QVERIFY2(app->QtTextsInRussian(), "qtbase_ru.qm not found (qt6-translations-l10n)");
    }

    void aQuestionBoxAnswersInRussian()
    {
        QCOMPARE(check::QuestionBoxButtons(), (QStringList{"&Да", "&Нет", "Отмена"}));
    }

    void theFileDialogShowsNamesSizesAndDatesInRussian()
    {
        const QStringList mismatches = check::RussianFileDialogMismatches();
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join("; ")));
    }

    void fileSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << qint64(0) << "0 байт";
        QTest::newRow("just under a kilobyte") << qint64(1023) << "1023 байта";
        QTest::newRow("one byte") << qint64(1) << "1 байт";
        QTest::newRow("eleven bytes") << qint64(11) << "11 байт";
        QTest::newRow("a kilobyte") << qint64(1024) << "1,00 кБ";
        QTest::newRow("megabytes") << qint64(3000000) << "2,86 МБ";
        QTest::newRow("gigabytes") << qint64(5000000000) << "4,66 ГБ";
    }
    void fileSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(platform::qt::FileSizeText(bytes), text);
    }
};

int main(int argc, char** argv)
{
    ProgramApplication app(argc, argv);
    ProgramApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "program_application_test.moc"
