#pragma once

#include "core/AppState.h"
#include "designer/DesignCanvas.h"
#include "designer/PaperLayout.h"
#include "platform/db/Database.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain.h"
#include "shell/TemplateWindowFactory.h"
#include "support/MessageLog.h"
#include "support/ProgramFolder.h"
#include "support/TemplateFixture.h"
#include "template_window/frmDocument.h"

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace jh::test {

// A main window whose template windows get the designer's canvas, and a
// template "票据.ftd" of A4 paper with no box yet.
class CanvasWindow : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        App().CurOperator = QStringLiteral("SYSTEM");
        App().PdfOutputFolder = folder.file(QStringLiteral("pdf"));
        QDir().mkpath(App().PdfOutputFolder);
        previousWindows = Set_Template_Window_Factory(Document_Window_Factory());
        previousCanvas = Set_Template_Canvas_Factory(Designer_Canvas_Factory());
        fixture.setting(QStringLiteral("纸张宽度"), QStringLiteral("210"));
        fixture.setting(QStringLiteral("纸张高度"), QStringLiteral("297"));
    }
    void TearDown() override {
        if (main) {
            for (QMdiSubWindow* sub : main->mdiArea()->subWindowList())
                delete sub;
        }
        main.reset();
        Set_Template_Canvas_Factory(previousCanvas);
        Set_Template_Window_Factory(previousWindows);
        App().SettingsDB.reset();
    }

    // Opens the template in the main window (made on first use), on its
    // canvas tab.
    frmDocument* open(bool canvasTab = true) {
        if (!main) {
            main = std::make_unique<frmMain>();
            main->MDIForm_Load();
            main->resize(1200, 900);
            main->show();
        }
        main->FileOpen(fixture.path());
        auto* window = dynamic_cast<frmDocument*>(main->ActiveForm());
        EXPECT_NE(window, nullptr);
        if (window && canvasTab) window->setCurrTab(frmDocument::TabCanvas);
        return window;
    }
    // Picks an entry of a combo tool of the main window's bar (the page, the
    // caption view), as the user does.
    void choose(const char* tool, const char* text) {
        ActiveBar& bar = *main->ActiveBar1();
        bar.chooseEntry(bar.tool(QString::fromLatin1(tool)), QString::fromUtf8(text));
    }
    static DesignCanvas& canvas(frmDocument* window) { return dynamic_cast<DesignCanvas&>(window->Canvas()); }
    // A mouse event at a point in twips of the widget (fractions of pixels
    // kept, so that twips arrive exactly), through the application object as
    // the window system's events come.
    static void mouse(QWidget* w, QEvent::Type type, QPointF twips, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers modifiers = {}) {
        const QPointF at = twips / Canvas_Twips(1);
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
        QMouseEvent event(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                          held, modifiers);
        QApplication::sendEvent(w, &event);
    }
    void closeAll() {
        for (QMdiSubWindow* sub : main->mdiArea()->subWindowList())
            sub->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    qint32 box(const BoxDef& def) const { return qint32(fixture.box(def)); }
    Variant field(qint32 id, const char* name) const {
        return fixture.scalar(
            QStringLiteral("select [%1] from Coordinate where id=?").arg(QLatin1String(name)), {Variant(id)});
    }
    bool rowExists(qint32 id) const {
        return fixture.scalar(QStringLiteral("select count(*) from Coordinate where id=?"), {Variant(id)})
                   .toLong() == 1;
    }

    QTemporaryDir settingsDir;
    ProgramFolder folder;
    TemplateFixture fixture{folder.newTemplate(QStringLiteral("票据.ftd"))};
    MessageLog messages;
    TemplateWindowFactory previousWindows;
    TemplateCanvasFactory previousCanvas;
    std::unique_ptr<frmMain> main;
};

} // namespace jh::test
