#pragma once

#include "printing/PreviewModel.h"

#include <QDialog>
#include <QHash>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QScrollBar;
class QToolBar;

namespace jh {

// The print preview ("打印预览"): one page of one document on a sheet of the
// template's paper, at a zoom from 10 % to 200 %, drawn by the page renderer
// that prints it. The opener sets FileName and DocID and calls exec(); the
// window opens maximised and fits the zoom at its first showing.
class frmPreView : public QDialog {
public:
    explicit frmPreView(QWidget* parent = nullptr);
    ~frmPreView() override;

    QString FileName;
    int32_t DocID = 0;

    int exec() override;
    // The load (exec() runs it): page list, paper, automatic items, zoom list.
    void Form_Load();
    // Runs a toolbar command by its key, refreshing when it changes the view.
    void ActivebarInfo(const QString& key);
    // Tool states and labels, zoom, layout, and the page drawn anew.
    void Refresh_Preview();
    // The first activation's fit of the zoom to the page area.
    void Fit_Once();

    PreviewModel& model() { return model_; }
    QAction* tool(const QString& key) const { return tools_.value(key); }
    QComboBox* zoomBox() const { return zoom_; }
    // The sheet as last drawn.
    const QImage& sheet() const { return sheet_; }
    QWidget* Frame1 = nullptr;
    QLabel* Prv = nullptr;
    QScrollBar* HS = nullptr;
    QScrollBar* VS = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutStep();
    void setTools();
    void fitToClient();

    PreviewModel model_;
    QToolBar* bar_ = nullptr;
    QComboBox* zoom_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QMenu* zoomMenu_ = nullptr;
    QHash<QString, QAction*> tools_;
    QImage sheet_;
    PreviewModel::View shown_; // what sheet_ shows
    bool activated_ = false;
    // The fit is made again while the window system brings the window to
    // its maximised size, until the user chooses a zoom.
    bool fitFollowsWindow_ = true;
};

} // namespace jh
