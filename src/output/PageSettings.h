#pragma once

#include <QString>

namespace jh {

// A template's page setup as its settings keep it: "纸张" (the paper code, 0
// for a size of the user's own), "纸张宽度" and "纸张高度" (millimetres),
// "左边距" and "右边距" (the offsets across and down, millimetres) and
// "Orientation" ("1" 横向, "2" 纵向). The texts are as stored; a missing
// setting is an empty text.
struct PageSettings {
    QString paper;
    QString width;
    QString height;
    QString left;
    QString top;
    QString orientation;

    // 2 (纵向) when "Orientation" read as a number rounds to 2, else 1.
    int direction() const;
    bool operator==(const PageSettings&) const = default;
};

// Reads the six settings together, over one connection: a template another
// program holds is found within one wait, and the page setup is never taken
// from half a read. DbError when the template cannot be read (a file that
// does not exist reads as no settings).
PageSettings Read_Page_Settings(const QString& templatePath);

// Stores the six settings in one transaction, all or none: a template
// another program holds keeps the page setup it had. DbError when they
// cannot be written.
void Write_Page_Settings(const QString& templatePath, const PageSettings& setup);

// Whether a size of the user's own can be printed on: a width and a height
// above 0 millimetres, as numbers read from the boxes' texts.
bool Paper_Size_Usable(const QString& width, const QString& height);

} // namespace jh
