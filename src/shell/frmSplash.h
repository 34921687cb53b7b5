#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;

namespace jh {

// The splash pictures kept with the program, drawn rather than shipped as
// files: numbers 0, 1 and 2; any other number has no picture (a null image).
QImage Splash_Picture(int number, const QSize& size);
// The program's icon, which the main window, the about box and the tutorial
// prompt show.
QIcon Program_Icon();

// The splash picture's number from the options file's "FaceImage" text:
// read as a number and rounded; empty or missing gives 0.
int Splash_Face_Number(const QString& faceImage);
// The application title that goes with a splash picture number: "zezu" for
// 0, "笺衡" for any other.
QString Title_For_Face(int number);

// The options file's section "Setup": the distributor shown on the splash
// screen and in the about box, and the splash picture.
QString Setup_Saler();
QString Setup_Face_Image();
// The addresses of the program's service: [Setup] "WebSite" (else the chat
// service's "ServiceHost") and "EMail", else the product's own; never empty.
QString Service_Web_Address();
QString Service_Mail_Address();

// The window shown while the program starts. Loading it chooses the run's
// application title (AppTitle) from the splash picture it shows.
class frmSplash : public QWidget {
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);

    int faceNumber() const { return face_; }
    bool hasPicture() const { return !picture_.isNull(); }
    QLabel* lblSaler() const { return lblSaler_; }
    QLabel* lblWeb() const { return lblWeb_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int face_ = 0;
    QImage picture_;
    QLabel* lblSaler_ = nullptr;
    QLabel* lblWeb_ = nullptr;
};

} // namespace jh
