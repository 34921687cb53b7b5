#pragma once

#include "designer/ItemProperties.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace jh {

class Database;

// The item property dialog "属性对话框" of one box: its item and the item's
// definition, its edges in millimetres, font and look, and its format. The
// caller reads Fields() after OK and writes them (Write_Box_Fields,
// Write_Item_Info).
class frmF4 : public QDialog {
    Q_OBJECT
public:
    // db: the template, for the name list and the item look-ups.
    frmF4(Database& db, QString templatePath, const ItemPropertyFields& fields, QWidget* parent = nullptr);

    ItemPropertyFields Fields() const;
    // The item's definition for the name shown.
    void ReadItemInfo();

    QTabWidget* SSTab1 = nullptr;
    QComboBox* cmbName = nullptr;
    QComboBox* cmbType = nullptr;
    QLineEdit* txtValue = nullptr;
    QPushButton* Command2 = nullptr;
    QComboBox* cmbKind = nullptr;
    QLineEdit* txtTab = nullptr;
    QLineEdit* txtLeft = nullptr;
    QLineEdit* txtRight = nullptr;
    QLineEdit* txtTop = nullptr;
    QLineEdit* txtButton = nullptr;
    QComboBox* cmbFont = nullptr;
    QComboBox* cmbSize = nullptr;
    QComboBox* cmbColor = nullptr;
    QComboBox* cmbAlignH = nullptr;
    QComboBox* cmbAlignV = nullptr;
    QCheckBox* chkB = nullptr;
    QCheckBox* chkI = nullptr;
    QCheckBox* chkU = nullptr;
    QCheckBox* chkL = nullptr;
    QComboBox* cmbFormat = nullptr;
    QComboBox* cmbPre = nullptr;
    QLineEdit* txtSuf = nullptr;
    QLineEdit* txtCols = nullptr;
    QComboBox* cmbXSW = nullptr;
    QLabel* lblXSW = nullptr;
    // The three capital options, each with its zero-fill list: 0 "金额大写(元角分)",
    // 1 "金额大写(数字)", 2 "数字大写" (Capital_Options).
    QCheckBox* chkCapital[3] = {};
    QComboBox* cmbZero[3] = {};
    QLabel* lblZero[3] = {};
    // The value as the box prints it with the format shown.
    QLabel* lblSample = nullptr;
    QPushButton* Command1[2] = {}; // OK, Cancel

private:
    void buildItemTab();
    void buildFontTab();
    void buildFormatTab();
    void show(const ItemPropertyFields& f);
    void typeChanged();
    void colsChanged();
    void capitalTicked(int option, bool on);
    void zeroChosen(int option);
    void chooseColour(int index);
    void choosePicture();
    void updateSample();

    Database& db_;
    QString templatePath_;
    QString content_;
    bool shown_ = false;
};

} // namespace jh
