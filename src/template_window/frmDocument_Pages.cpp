// The page buttons of the documents tab: one per page that has item boxes;
// a click prints that page of the current document.

#include "template_window/frmDocument.h"

#include "core/FileInUse.h"
#include "output/TemplateStore.h"
#include "platform/base/Units.h"
#include "platform/db/Recordset.h"
#include "platform/widgets/ActiveBar.h"
#include "shell/frmMain.h"
#include "template_window/DataControl.h"
#include "template_window/PagePrinting.h"
#include "template_window/ValueGrid.h"

#include <QScrollBar>
#include <QToolButton>

#include <cmath>
#include <utility>

namespace jh {

void frmDocument::ReadPages() {
    if (fileName_.isEmpty()) return;
    // Every step stands alone: what fails is skipped.
    while (cmdPage.size() > 1)
        delete cmdPage.takeLast();
    cmdPage[0]->hide();

    BarTool* pageTool =
        main_ && main_->ActiveBar1() ? main_->ActiveBar1()->tool(QStringLiteral("Page_Page")) : nullptr;
    QList<Variant> pages;
    try {
        pages = TemplateStore(Template_Database()).Pages();
        pagesDamageTold_ = false;
    } catch (const DbError& e) {
        // No page buttons for a file whose boxes cannot be read: a damaged
        // one is told (once, not at every return to the tab), or the window
        // would look like one without pages.
        if (Is_File_Damaged_Error(e) && !std::exchange(pagesDamageTold_, true)) Report_File_Damaged();
    }
    if (pageTool) pageTool->clearList();
    if (pages.isEmpty() && pageTool) pageTool->addItem(QStringLiteral("0"));

    const int step = cmdPage[0]->width() + Twips_To_Pixels(30, logicalDpiX());
    for (int n = 0; n < pages.size(); ++n) {
        const Variant& page = pages[n];
        // A page without a number keeps its slot empty.
        if (page.isNull() || page.toText().isEmpty()) continue;
        QToolButton* button = cmdPage[0];
        if (n > 0) {
            while (cmdPage.size() <= n) {
                auto* copy = new QToolButton(pctFore);
                copy->resize(cmdPage[0]->size());
                copy->hide();
                const int index = int(cmdPage.size());
                connect(copy, &QToolButton::clicked, this, [this, index] { Print_Document_Page(index); });
                cmdPage << copy;
            }
            button = cmdPage[n];
            button->move(n * step, 0);
        }
        button->show();
        if (pageTool) pageTool->addItem(Number_To_Text(Val_Number(page.toText())));
        button->setText(page.toText());
        button->setToolTip(QStringLiteral("套打第") + page.toText() + QStringLiteral("页"));
    }

    const int n = int(pages.size());
    pctFore->resize(std::max(0, step * n - (step - cmdPage[0]->width())), pctFore->height());
    if (n <= 8) {
        VScroll1->hide();
        pctFore->move((pctBack->width() - pctFore->width()) / 2, pctFore->y());
    } else {
        const QSignalBlocker block(VScroll1);
        VScroll1->setRange(0, n - 7);
        VScroll1->setValue(0);
        pctFore->move(0, pctFore->y());
        VScroll1->show();
    }
}

void frmDocument::Scroll_Page_Strip(int value) {
    const int step = cmdPage[0]->width() + Twips_To_Pixels(30, logicalDpiX());
    pctFore->move(-step * value, pctFore->y());
}

void frmDocument::Print_Document_Page(int index) {
    if (!Commit_Edits()) return;
    SaveCoordinate();
    // A layout the file refused has been told; the page would only meet the
    // same, or print a layout other than the one on the canvas.
    if (NeedSave) return;
    if (index < 0 || index >= cmdPage.size()) return;
    const int page = int(std::lround(Val_Number(cmdPage[index]->text())));
    qint32 docId = -1;
    if (Data5->hasCurrentRow()) {
        try {
            docId = qint32(Data5->recordset()->value(QStringLiteral("id")).toLong());
        } catch (const DbError&) {
        }
    }
    emit pagePrintRequested(page, docId);
    const QString pdfFile = Print_Template_Page(*this, page, docId);
    if (main_) main_->Show_Printed_File(pdfFile);
    TDBGrid1->viewport()->update();
}

} // namespace jh
