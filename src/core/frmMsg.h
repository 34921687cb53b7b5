#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace jh {

// The progress window of the structure upgrade: one bar for the fields of
// the current table above one for the tables, each with its label, and a
// 停止 for the check of the whole file. It has no behaviour of its own: the
// upgrade sets its caption, labels and bars, and listens to its button.
class frmMsg : public QWidget {
    Q_OBJECT
public:
    explicit frmMsg(QWidget* owner = nullptr);

    // Shows the window centred on its owner (the active window when none was
    // given), in front, without waiting.
    void showCentred();

    QFrame* Picture1[2] = {};
    // Label1[1]: the current field; Label1[2]: the current table ([0] unused).
    QLabel* Label1[3] = {};
    QProgressBar* pb1 = nullptr; // fields
    QProgressBar* pb2 = nullptr; // tables
    // 停止, at the right of the field panel: shown while the upgrade checks
    // the whole file, which can take long; hidden otherwise.
    QPushButton* cmdStop = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int px(double twips) const;
    QWidget* owner_ = nullptr;
};

} // namespace jh
