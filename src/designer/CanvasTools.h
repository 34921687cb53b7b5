#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace jh {

class frmMain;

// The main window's tools that hold part of the designer's state, by key:
// the page shown ("Page_Page"), the caption view ("Items_View"), the picture
// toggle ("pic_Back") and the format tools the current box is shown in. The
// canvas reads and writes them here; a window without a main window keeps
// them to itself (LocalTools).
class CanvasTools {
public:
    virtual ~CanvasTools() = default;

    virtual QString text(const QString& key) const = 0;
    virtual void setText(const QString& key, const QString& text) = 0;
    virtual bool checked(const QString& key) const = 0;
    virtual void setChecked(const QString& key, bool on) = 0;
    virtual QStringList list(const QString& key) const = 0;
    virtual void clearList(const QString& key) = 0;
    virtual void addItem(const QString& key, const QString& entry) = 0;
    // Runs a command of the main window's dispatcher.
    virtual void Tool_Click(const QString& key) = 0;

    // The page shown: the number at the start of "Page_Page" (0 when there
    // is none), as a whole number.
    int Page_Shown() const;
    // The page as a setting's remark: the number at the start of "Page_Page"
    // as plain decimal text.
    QString Page_Remark() const;
    // Boxes show item names: "Items_View" reads "名称".
    bool Names_View() const;
    // Boxes show values: "Items_View" reads exactly "内容".
    bool Content_View() const;
};

// The tools of a main window's bar.
class BarTools final : public CanvasTools {
public:
    explicit BarTools(frmMain& main) : main_(main) {}

    QString text(const QString& key) const override;
    void setText(const QString& key, const QString& text) override;
    bool checked(const QString& key) const override;
    void setChecked(const QString& key, bool on) override;
    QStringList list(const QString& key) const override;
    void clearList(const QString& key) override;
    void addItem(const QString& key, const QString& entry) override;
    void Tool_Click(const QString& key) override;

private:
    frmMain& main_;
};

// Tools of the canvas's own, for a window without a main window (and for
// tests): page "0", view "内容"; commands are only written down.
class LocalTools final : public CanvasTools {
public:
    LocalTools();

    QString text(const QString& key) const override { return texts.value(key); }
    void setText(const QString& key, const QString& text) override { texts[key] = text; }
    bool checked(const QString& key) const override { return pressed.contains(key); }
    void setChecked(const QString& key, bool on) override;
    QStringList list(const QString& key) const override { return lists.value(key); }
    void clearList(const QString& key) override { lists.remove(key); }
    void addItem(const QString& key, const QString& entry) override { lists[key] << entry; }
    void Tool_Click(const QString& key) override { clicked << key; }

    QMap<QString, QString> texts;
    QSet<QString> pressed;
    QMap<QString, QStringList> lists;
    QStringList clicked;
};

} // namespace jh
