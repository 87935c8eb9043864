#include "pocketa/app/program.h"

#include "consoles/common/password_store.h"
#include "core/app/file_message_boxes.h"
#include "core/shell/qt_message_boxes.h"
#include "core/app/program_folder.h"
#include "core/app/test_hooks.h"
#include "pocketa/app/pocketa_app.h"
#include "pocketa/app/pocketa_test_driver.h"
#include "pocketa/app/wiring.h"
#include "pocketa/ui/connection_editor.h"
#include "pocketa/voice/call_sound.h"
#include "pocketa/voice/fake_audio.h"
#include "platform/qt/app_event.h"
#include "platform/qt/program_application.h"
#include "platform/qt/widget_map.h"

#include <QScreen>

#include <cstdlib>

namespace pocketa::app {
namespace {

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool FakeAudio() { return ::app::TestHookVariable(::app::kPocketaAudioVariable).rfind("fake", 0) == 0; }

voice::AudioSystem ChooseAudio()
{
    const std::string audio = ::app::TestHookVariable(::app::kPocketaAudioVariable);
    if (!FakeAudio())
        return voice::MakeAlsaAudio();
    auto in = std::make_unique<voice::FakeAudioIn>();
    in->SetPaced(true);
    if (audio.size() > 5 && audio[4] == ':')
        in->LoadRawFile(audio.substr(5));
    voice::AudioSystem system;
    system.in = std::move(in);
    system.out = std::make_unique<voice::FakeAudioOut>();
    return system;
}

} // namespace

int RunPocketa(int argc, char** argv)
{
    platform::qt::ProgramApplication application(argc, argv);
    application.setApplicationName("Pocketa");
    application.setOrganizationName("ZORV");
    ReserveAppEventTypes();

    PocketaSettings settings;
    const std::string folder = Variable("ZORV_HANDHELD_FOLDER");
    settings.folder = !folder.empty() ? std::filesystem::path(folder) : ProgramFolder("Pocketa");
    settings.keyFile = CPasswordStore::DefaultKeyFile();
    const std::string baseFile = Variable(kKeyBaseFileVariable);
    LinkKeyBase base{};
    if (baseFile.empty())
        settings.baseError = std::string("Не задан файл ключа сети (") + kKeyBaseFileVariable + ")";
    else if (LoadKeyBase(baseFile, base, settings.baseError))
        settings.base = base;
    settings.timing = ParseTiming(::app::TestHookVariable(::app::kPocketaTimingVariable), settings.timing);

    std::unique_ptr<CMessageBoxService> scripted = CFileScriptedMessageBoxes::FromEnvironment();
    CQtMessageBoxService shown("Pocketa");
    CMessageBoxService& boxes = scripted ? *scripted : static_cast<CMessageBoxService&>(shown);

    std::unique_ptr<voice::IAudioOut> ringOut =
        FakeAudio() ? std::make_unique<voice::FakeAudioOut>() : voice::MakeAlsaAudio().out;
    CPocketaApp app(boxes, settings, ChooseAudio(), std::move(ringOut));
    app.Start();
    voice::RouteAlsaMessages([&app](std::string_view line) { app.Core().BadLog().WriteLine(line); });
    WireProgram(app);

    std::unique_ptr<platform::qt::WidgetMap> widgetMap;
    if (const std::string mapFile = ::app::TestHookVariable(platform::qt::kWidgetMapVariable); !mapFile.empty())
        widgetMap = std::make_unique<platform::qt::WidgetMap>(QString::fromStdString(mapFile));
    std::unique_ptr<CPocketaTestDriver> driver;
    if (const std::string actions = ::app::TestHookVariable(::app::kTestActionsVariable); !actions.empty())
        driver =
            std::make_unique<CPocketaTestDriver>(app, actions, ::app::TestHookVariable(::app::kHandheldRecordVariable));

    int code = 0;
    if (app.ChooseConnection([&driver](CListConnectDlg&) {
            if (driver)
                driver->Begin();
        })) {
        ui::CMainFrame* frame = app.CreateMainFrame();
        const QSize designed = app.Core().m_LargeScreen ? QSize(480, 640) : QSize(240, 320);
        frame->SetDesignedSize(designed);
        frame->resize(designed);
        frame->show();
        code = application.exec();
    }
    app.Exit();
    voice::RouteAlsaMessages({});
    return code;
}

} // namespace pocketa::app
