#include "printing/frmData.h"

#include "printing/ExternalDataCheck.h"

#include "core/FileInUse.h"
#include "core/GridStyle.h"
#include "core/Settings.h"
#include "core/vyqOperate.h"
#include "platform/base/Text.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/reader/LongWork.h"
#include "platform/widgets/ChildLinks.h"
#include "printing/ReadProgress.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTabWidget>
#include <QVBoxLayout>

namespace jh {

// ------------------------------------------------------------ grid model

ExternalRowsModel::ExternalRowsModel(ExternalDataModel& data, QObject* parent)
    : QAbstractTableModel(parent), data_(data) {}

void ExternalRowsModel::reload() {
    beginResetModel();
    columns_ = data_.Grid_Columns();
    fieldIndexes_.clear();
    for (const QString& c : columns_)
        fieldIndexes_.append(data_.rows().fieldIndex(c));
    endResetModel();
}

int ExternalRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(data_.rows().rows.size());
}

int ExternalRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant ExternalRowsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const int field = fieldIndexes_.value(index.column(), -1);
    if (field < 0 || index.row() >= data_.rows().rows.size()) return {};
    try {
        return data_.rows().at(index.row(), field).toText();
    } catch (const DbError&) {
        return {}; // a row that cannot be read back shows empty
    }
}

QVariant ExternalRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return columns_.value(section);
    return section + 1;
}

// ------------------------------------------------------------ window

namespace {

// A combo whose text is only chosen from its list, never typed.
QComboBox* pickCombo(QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setEditable(true);
    c->lineEdit()->setReadOnly(true);
    return c;
}

const char* const kEngines[] = {"0 - UseJet", "1 - UseODBC"};

// The pace of a window that could not read its template, and does not open.
constexpr int kDefaultSpeed = 30;

// Shows a text in a pick combo: its entry when the list has it, the text
// alone otherwise (an empty text shows nothing).
void showInCombo(QComboBox* combo, const QString& text) {
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(text.isEmpty() ? -1 : combo->findText(text, Qt::MatchExactly));
    combo->setEditText(text);
}

// A combo's list replaced, the text it shows kept.
void refillCombo(QComboBox* combo, const QStringList& entries) {
    const QString shown = combo->currentText();
    {
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItems(entries);
    }
    showInCombo(combo, shown);
}

} // namespace

frmData::frmData(const QString& fileName, Recordset* docRD, QWidget* owner)
    : QDialog(owner), fileName_(fileName), docRD_(docRD), model_(fileName) {
    setWindowTitle(QStringLiteral("数据接口"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    if (owner) setWindowIcon(owner->window()->windowIcon());
    setModal(true);

    // What the template stores is read first, all of it in one wait for a
    // file another program holds: the run's pace is not read again after a
    // refusal.
    const std::optional<ExternalSourceChoice> stored = readStoredSource();
    run_ = std::make_unique<ExternalDataRun>(model_, nullptr,
                                             stored ? std::nullopt : std::optional<int>(kDefaultSpeed));
    run_->docRD = docRD_;
    run_->setReadHook([this](const std::function<void()>& work) {
        ReadProgress progress(this, [this] { return run_->stopRequested(); });
        LongWorkWatch watch([&](const WorkProgress& p) { return progress.check(p); });
        work();
    });
    rowsModel_ = std::make_unique<ExternalRowsModel>(model_);

    SSTab1 = new QTabWidget(this);
    auto* page1 = new QWidget;
    auto* page2 = new QWidget;
    auto* page3 = new QWidget;
    SSTab1->addTab(page1, QStringLiteral("第一步：选择数据"));
    SSTab1->addTab(page2, QStringLiteral("第二步：关联数据"));
    SSTab1->addTab(page3, QStringLiteral("第三步：套打票据"));
    buildSourceTab(page1);
    buildMappingTab(page2);
    buildPrintTab(page3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SSTab1);
    resize(720, 480);
    setFixedSize(size());
    // Enter in a box only ends its editing: a path typed into 数据库 and
    // Enter must not also press the browse button (or any other) for it.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    connect(SSTab1, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 2) Enter_Print_Tab();
    });
    connect(run_.get(), &ExternalDataRun::runningChanged, this, &frmData::applyRunning);
    connect(run_.get(), &ExternalDataRun::progressChanged, this, [this](int value, int maximum) {
        PB->setRange(0, qMax(maximum, 1));
        PB->setValue(value);
    });
    connect(run_.get(), &ExternalDataRun::currentRowChanged, this,
            [this](int row) { TDBGrid1->selectRow(row); });
    connect(run_.get(), &ExternalDataRun::rowsReread, this, [this] {
        rowsModel_->reload();
        followRange(showTotal());
    });
    connect(run_.get(), &ExternalDataRun::runEnded, this, &frmData::tellRunEnd);
    connect(run_.get(), &ExternalDataRun::statusChanged, lblStatus, &QLabel::setText);

    if (stored) loadWindow(*stored);
    if (owner) move(owner->window()->geometry().center() - rect().center());
    txtDBName->setFocus();
}

frmData::~frmData() {
    // Nothing the base class deletes after this object's members may reach
    // them.
    Cut_Links_From_Children(*this);
    mappingModel_.setRecordset(nullptr);
    if (vyqOperate1) vyqOperate1->setRecordSet(nullptr);
}

void frmData::buildSourceTab(QWidget* page) {
    cmbDefaultType = new QComboBox(page);
    for (const char* e : kEngines)
        cmbDefaultType->addItem(QString::fromLatin1(e));
    cmbDefaultType->setEnabled(false);
    // The connect text and the key field may be typed (a connect text of
    // one's own, such as an "ODBC;" one), but the keys that walk the list
    // do nothing.
    cmbConnect = new QComboBox(page);
    cmbConnect->setEditable(true);
    cmbConnect->addItems(Connect_Types());
    txtDBName = new QLineEdit(page);
    Command1 = new QPushButton(QStringLiteral("*"), page);
    Command1->setFixedWidth(30);
    cmbTable = pickCombo(page);
    cmbFieldKey = new QComboBox(page);
    cmbFieldKey->setEditable(true);
    for (QComboBox* c : {cmbConnect, cmbFieldKey}) {
        c->setInsertPolicy(QComboBox::NoInsert);
        c->installEventFilter(this);
        c->lineEdit()->installEventFilter(this);
    }
    cmbTable1 = new QComboBox(page);
    cmbTable1->setEditable(true);

    auto* db = new QHBoxLayout;
    db->addWidget(txtDBName, 1);
    db->addWidget(Command1);
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("数据引擎："), cmbDefaultType);
    form->addRow(QStringLiteral("数据类型："), cmbConnect);
    form->addRow(QStringLiteral("数 据 库："), db);
    form->addRow(QStringLiteral("主    表："), cmbTable);
    form->addRow(QStringLiteral("关键字段："), cmbFieldKey);
    form->addRow(QStringLiteral("关 联 表："), cmbTable1);

    connect(Command1, &QPushButton::clicked, this, &frmData::Browse_Database);
    // A path typed in lists its tables as a browsed one does.
    connect(txtDBName, &QLineEdit::editingFinished, this, [this] {
        if (txtDBName->text() != model_.choice.dbName) Choose_Database();
    });
    connect(cmbTable, &QComboBox::activated, this, [this] {
        syncChoice();
        Open_Main_Table();
        storeChoice();
    });
    // A connect type or a key field chosen, or typed in, is stored at once.
    connect(cmbConnect, &QComboBox::activated, this, [this] { storeChoice(); });
    connect(cmbFieldKey, &QComboBox::activated, this, [this] { storeChoice(); });
    for (QComboBox* c : {cmbConnect, cmbFieldKey})
        connect(c->lineEdit(), &QLineEdit::editingFinished, this, [this] { storeChoice(); });
    // The related table decides the mapping's lists: they follow it at once.
    connect(cmbTable1, &QComboBox::activated, this, [this] {
        syncChoice();
        refreshMappingLists();
        storeChoice();
    });
    connect(cmbTable1->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (model_.choice.table1 == cmbTable1->currentText()) return;
        syncChoice();
        refreshMappingLists();
        storeChoice();
    });
}

void frmData::buildMappingTab(QWidget* page) {
    TDBGrid2 = new QTableView(page);
    vyqOperate1 = new vyqOperate(page);
    vyqOperate1->setFixedSize(360, 30);
    cmbItemName = pickCombo(page);
    cmbTable2 = pickCombo(page);
    cmbFieldName = pickCombo(page);
    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("内部字段"), page), 0, 0);
    fields->addWidget(new QLabel(QStringLiteral("外部表"), page), 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("外部字段"), page), 0, 2);
    fields->addWidget(cmbItemName, 1, 0);
    fields->addWidget(cmbTable2, 1, 1);
    fields->addWidget(cmbFieldName, 1, 2);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(TDBGrid2, 1);
    layout->addLayout(fields);
    layout->addWidget(vyqOperate1);

    // Choosing in a combo fills the row being added or edited: the boxes
    // always show what the save stores.
    connect(cmbItemName, &QComboBox::activated, this, [this] {
        setMappingValue("ItemName", cmbItemName->currentText());
        Choose_Mapping_Item();
    });
    connect(cmbTable2, &QComboBox::activated, this, [this] {
        setMappingValue("TableName", cmbTable2->currentText());
        Choose_Mapping_Table();
    });
    connect(cmbFieldName, &QComboBox::activated, this,
            [this] { setMappingValue("FieldName", cmbFieldName->currentText()); });
    connect(vyqOperate1, &vyqOperate::BeforeOperate, this, &frmData::onMappingBeforeOperate);
    connect(vyqOperate1, &vyqOperate::AfterOperate, this, &frmData::onMappingAfterOperate);
    connect(vyqOperate1, &vyqOperate::EditModeChange, this, &frmData::onEditModeChange);
}

void frmData::buildPrintTab(QWidget* page) {
    TDBGrid1 = new QTableView(page);
    TDBGrid1->setModel(rowsModel_.get());
    TDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    txtSum = new QLineEdit(page);
    txtSum->setEnabled(false);
    txtSum->setStyleSheet(QStringLiteral("color: blue"));
    txtNum = new QLineEdit(QStringLiteral("1"), page);
    txtFirst = new QLineEdit(page);
    txtEnd = new QLineEdit(page);
    HScroll1 = new QScrollBar(Qt::Horizontal, page);
    HScroll1->setRange(1, 60);
    cmbPages = new QComboBox(page);
    OKButton = new QPushButton(QStringLiteral("打印"), page);
    CancelButton = new QPushButton(QStringLiteral("取消"), page);
    CancelButton->setEnabled(false);
    Command2 = new QPushButton(QStringLiteral("预览"), page);
    Command3 = new QPushButton(QStringLiteral("导入数据(&I)"), page);
    Check1 = new QCheckBox(QStringLiteral("监控"), page);
    Check1->setEnabled(false);
    PB = new QProgressBar(page);
    // A run of thousands of rows shows how many are done, not a percentage
    // that stands still for minutes.
    PB->setFormat(QStringLiteral("%v / %m"));
    PB->hide();
    lblStatus = new QLabel(page);
    lblStatus->hide();

    auto* speed = new QGroupBox(QStringLiteral("打印速度"), page);
    auto* speedRow = new QHBoxLayout(speed);
    auto* fast = new QLabel(QStringLiteral("快<- -"), speed);
    fast->setStyleSheet(QStringLiteral("color: red"));
    auto* slow = new QLabel(QStringLiteral("- ->慢"), speed);
    slow->setStyleSheet(QStringLiteral("color: blue"));
    speedRow->addWidget(fast);
    speedRow->addWidget(HScroll1, 1);
    speedRow->addWidget(slow);

    auto* boxes = new QGridLayout;
    const std::pair<const char*, QWidget*> rows[] = {{"文档总数", txtSum},
                                                     {"打印份数", txtNum},
                                                     {"起始文档", txtFirst},
                                                     {"结束文档", txtEnd},
                                                     {"页码", cmbPages}};
    int r = 0;
    for (const auto& [label, box] : rows) {
        boxes->addWidget(new QLabel(QString::fromUtf8(label), page), r, 0);
        boxes->addWidget(box, r++, 1);
    }
    auto* buttons = new QHBoxLayout;
    for (QWidget* w :
         {static_cast<QWidget*>(Check1), static_cast<QWidget*>(Command3), static_cast<QWidget*>(Command2),
          static_cast<QWidget*>(OKButton), static_cast<QWidget*>(CancelButton)})
        buttons->addWidget(w);
    auto* side = new QVBoxLayout;
    side->addLayout(boxes);
    side->addWidget(speed);
    side->addStretch(1);
    auto* top = new QHBoxLayout;
    auto* gridBox = new QGroupBox(QStringLiteral("外部数据库"), page);
    auto* gridLayout = new QVBoxLayout(gridBox);
    gridLayout->addWidget(TDBGrid1);
    top->addWidget(gridBox, 1);
    top->addLayout(side);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top, 1);
    auto* progress = new QHBoxLayout;
    progress->addWidget(PB, 1);
    progress->addWidget(lblStatus, 1);
    layout->addLayout(progress);
    layout->addLayout(buttons);

    for (QLineEdit* box : {txtNum, txtFirst, txtEnd})
        box->installEventFilter(this);
    connect(HScroll1, &QScrollBar::valueChanged, this, [this](int value) {
        run_->setSpeed(value);
        Save_File_Setting(fileName_, QStringLiteral("Print Interval"), QString::number(value));
    });
    connect(TDBGrid1->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { saveColumnWidths(); });
    connect(TDBGrid1, &QTableView::clicked, this,
            [this](const QModelIndex& index) { model_.currentRow = index.row(); });
    connect(cmbPages, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        run_->page = (text.isEmpty() || text == QStringLiteral("全部")) ? int16_t(-1) : int16_t(text.toInt());
    });
    // The runs take the range boxes as they stand.
    connect(txtNum, &QLineEdit::textChanged, this, [this](const QString& t) { run_->copiesText = t; });
    connect(txtFirst, &QLineEdit::textChanged, this, [this](const QString& t) { run_->firstText = t; });
    connect(txtEnd, &QLineEdit::textChanged, this, [this](const QString& t) { run_->endText = t; });
    connect(OKButton, &QPushButton::clicked, this, [this] { run_->Print_Run(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { run_->requestStop(); });
    connect(Command3, &QPushButton::clicked, this, [this] { run_->Import(); });
    connect(Command2, &QPushButton::clicked, this, [this] { run_->Preview(); });
    // Nothing to print, import or preview until the tab has read its rows.
    updateActions();
    connect(Check1, &QCheckBox::clicked, this, [this](bool on) {
        const QSignalBlocker block(Check1);
        Check1->setChecked(run_->setMonitoring(on));
    });
    connect(run_.get(), &ExternalDataRun::monitoringChanged, this, [this](bool on) {
        const QSignalBlocker block(Check1);
        Check1->setChecked(on);
    });
}

int frmData::exec() {
    if (!loaded_) return QDialog::Rejected;
    return QDialog::exec();
}

std::optional<ExternalSourceChoice> frmData::readStoredSource() {
    try {
        mappingDb_ = Database::open(fileName_);
        return Load_Data_Settings(*mappingDb_);
    } catch (const DbError& e) {
        mappingDb_.reset();
        if (Is_File_Busy_Error(e))
            Report_File_Busy();
        else if (Is_Missing_Structure_Error(e))
            Msg_Box(QStringLiteral("请升级文件"), vbOKOnly);
        else
            showError(e);
        return std::nullopt;
    }
}

void frmData::loadWindow(const ExternalSourceChoice& c) {
    storedChoice_ = c;
    filling_ = true;
    cmbDefaultType->setCurrentIndex(c.odbc ? 1 : 0);
    const int index = Connect_Type_Index(c.connect);
    cmbConnect->setCurrentIndex(index);
    cmbConnect->setEditText(c.connect);
    txtDBName->setText(c.dbName);
    model_.choice = c;
    const bool listed = Load_Table_List();
    cmbTable->setEditText(c.table);
    cmbTable1->setEditText(c.table1);
    // The stored key is shown only when the main table has it. A source
    // whose tables could not be listed has said why: it is not opened again
    // for the fields (to say it again, or wait as long again), and its key
    // stays as stored.
    cmbFieldKey->setEditText(c.fieldKey);
    if (listed) Open_Main_Table();
    const QSignalBlocker block(HScroll1);
    HScroll1->setValue(Read_Print_Interval(fileName_));
    run_->setSpeed(HScroll1->value());
    filling_ = false;

    try {
        mappingRows_ = mappingDb_->openRecordset(QStringLiteral("Item_Field"));
        mappingModel_.setColumns({{QStringLiteral("ItemName"), QStringLiteral("内部字段")},
                                  {QStringLiteral("TableName"), QStringLiteral("外部表")},
                                  {QStringLiteral("FieldName"), QStringLiteral("外部字段")}});
        mappingModel_.setReadOnly(true);
        mappingModel_.setRecordset(mappingRows_.get());
        Bind_Recordset_View(*TDBGrid2, mappingModel_);
        Style_Grid(*TDBGrid2, mappingModel_);
        connect(mappingRows_.get(), &Recordset::currentChanged, this, &frmData::showMappingRow);
        vyqOperate1->setRecordSet(mappingRows_.get());
        vyqOperate1->setMode(1);
        refreshMappingLists();
        onEditModeChange(Recordset::EditNone);
    } catch (const DbError& e) {
        if (Is_File_Busy_Error(e)) {
            // Let go between the two reads: the mapping was not read, and the
            // window does not open without it.
            Report_File_Busy();
            return;
        }
        if (Is_File_Damaged_Error(e)) {
            // No upgrade mends it; the window does not open on what could
            // not be read.
            Report_File_Damaged();
            return;
        }
        // An older template without the mapping table opens with its source.
        Msg_Box(QStringLiteral("请升级文件"), vbOKOnly);
    }
    cmbPages->addItems(Load_Pages(fileName_));
    cmbPages->setCurrentIndex(0);
    loaded_ = true;
}

void frmData::syncChoice() {
    model_.choice.odbc = cmbDefaultType->currentIndex() == 1;
    model_.choice.connect = cmbConnect->currentText();
    model_.choice.dbName = txtDBName->text();
    model_.choice.table = cmbTable->currentText();
    model_.choice.table1 = cmbTable1->currentText();
    model_.choice.fieldKey = cmbFieldKey->currentText();
}

void frmData::showError(const DbError& e) {
    Msg_Box(e.description(), vbCritical, QStringLiteral("错误号：%1").arg(e.number()));
}

void frmData::showWriteError(const DbError& e) {
    Report_Db_Error(e, vbCritical, QStringLiteral("错误号：%1").arg(e.number()));
}

void frmData::storeChoice(bool always) {
    // Nothing the window did not read is written.
    if (!loaded_) return;
    syncChoice();
    if (filling_ || (!always && model_.choice == storedChoice_)) return;
    try {
        // On the connection the mapping is written on, when there is one.
        if (mappingDb_)
            Save_Data_Settings(*mappingDb_, model_.choice);
        else
            Save_Data_Settings(fileName_, model_.choice);
        storedChoice_ = model_.choice;
    } catch (const DbError& e) {
        // Unchanged settings that could not be written again lose nothing.
        if (model_.choice != storedChoice_) showWriteError(e);
    }
}

void frmData::readSource(const std::function<void()>& work) {
    struct CloseIfAsked {
        frmData* w;
        ~CloseIfAsked() {
            if (w->closeAfterRun_ && !w->run_->busy())
                QMetaObject::invokeMethod(w, &frmData::reject, Qt::QueuedConnection);
        }
    } closeIfAsked{this};
    run_->Read(work);
}

bool frmData::Load_Table_List() {
    syncChoice();
    try {
        if (!model_.databaseUsable()) return true;
        QStringList tables;
        readSource([&] {
            Long_Work_Begin(model_.databasePath());
            tables = model_.Load_Table_List();
        });
        refillCombo(cmbTable, tables);
        refillCombo(cmbTable1, tables);
        return true;
    } catch (const DbError& e) {
        if (!Is_Work_Stopped(e)) showError(e);
        return false;
    }
}

void frmData::Open_Main_Table() {
    syncChoice();
    if (Trim_Spaces(model_.choice.table).isEmpty()) {
        // No table has no fields to read (a database chosen, its table not
        // yet). The key stays until a table is there to tell whether it has
        // it.
        {
            const QSignalBlocker block(cmbFieldKey);
            cmbFieldKey->clear();
        }
        showInCombo(cmbFieldKey, model_.choice.fieldKey);
        refreshMappingLists();
        return;
    }
    try {
        if (model_.databaseUsable()) {
            QStringList fields;
            readSource([&] {
                Long_Work_Begin(model_.choice.table);
                fields = model_.Open_Main_Table();
            });
            // A key the table does not have would name no row's document and
            // join no related row: it goes with the table that had it, and
            // the user is told, as of a related table without it.
            {
                const QSignalBlocker block(cmbFieldKey);
                cmbFieldKey->clear();
                cmbFieldKey->addItems(fields);
            }
            const QString chosen = model_.choice.fieldKey;
            const QString key = Key_Field_In(fields, chosen);
            showInCombo(cmbFieldKey, key);
            syncChoice();
            if (key.isEmpty() && !Trim_Spaces(chosen).isEmpty())
                Msg_Box(Key_Field_Missing_Text(chosen, model_.choice.table), vbExclamation,
                        QStringLiteral("数据接口"));
        }
    } catch (const DbError& e) {
        if (!Is_Work_Stopped(e)) showError(e);
    }
    refreshMappingLists();
}

void frmData::Browse_Database() {
    const int index = Connect_Type_Index(cmbConnect->currentText());
    FileDialogRequest request;
    request.title = QStringLiteral("选择数据库");
    request.filter = Connect_Type_Filter(index);
    request.parent = this;
    const QString chosen = Open_File_Dialog(request);
    if (chosen.isEmpty()) return;
    txtDBName->setText(Browsed_Database_Path(index, chosen, fileName_));
    Choose_Database();
}

void frmData::Choose_Database() {
    // The tables of the last database that this one does not have go.
    const QString table = cmbTable->currentText();
    const QString table1 = cmbTable1->currentText();
    for (QComboBox* combo : {cmbTable, cmbTable1}) {
        const QSignalBlocker block(combo);
        combo->clear();
    }
    const bool listed = Load_Table_List();
    for (const auto& [combo, kept] : {std::pair{cmbTable, table}, std::pair{cmbTable1, table1}}) {
        const int at = combo->findText(kept, Qt::MatchFixedString);
        showInCombo(combo, at >= 0 ? combo->itemText(at) : QString());
    }
    if (listed) Open_Main_Table();
    storeChoice();
}

void frmData::Enter_Print_Tab() {
    if (run_->busy()) return;
    storeChoice();
    Check1->setEnabled(false);
    sourceReady_ = false;
    // A source not chosen yet is asked for in words, not met as a file that
    // cannot be found.
    QString ask;
    // A path of the wrong kind (a folder kept when the type was changed to
    // Access) or where nothing is is said in words, not as the engine's
    // error number.
    if (Trim_Spaces(model_.choice.dbName).isEmpty() && !model_.databaseUsable())
        ask = Connect_Type_Is_Folder(Connect_Type_Index(model_.choice.connect))
                  ? QStringLiteral("请先在“第一步：选择数据”中选择数据库所在的文件夹")
                  : QStringLiteral("请先在“第一步：选择数据”中选择数据库");
    else if (const QString problem = model_.Database_Path_Problem(); !problem.isEmpty())
        ask = problem;
    else if (Trim_Spaces(model_.choice.table).isEmpty())
        ask = QStringLiteral("请先在“第一步：选择数据”中选择主表");
    if (!ask.isEmpty()) {
        showNoRows();
        Msg_Box(ask, vbExclamation, QStringLiteral("数据接口"));
        return;
    }
    QStringList missing;
    try {
        readSource([this] { model_.Read_Main_Rows(); });
        QStringList mainFields, relatedFields;
        for (const ExternalField& f : model_.rows().fields)
            mainFields << f.name;
        if (model_.choice.hasRelated())
            for (const ExternalField& f : model_.source()->fields(model_.choice.table1))
                relatedFields << f.name;
        missing = Missing_Source_Fields(fileName_, model_.choice, mainFields, relatedFields);
    } catch (const DbError& e) {
        // Nothing of a source that cannot be read is shown or printed: not
        // the rows of the one read before it either.
        showNoRows();
        if (!Is_Work_Stopped(e)) showError(e);
        return;
    }
    rowsModel_->reload();
    sourceReady_ = missing.isEmpty();
    Check1->setEnabled(sourceReady_ && model_.Has_Print_Count());
    if (!sourceReady_) {
        run_->setMonitoring(false);
        Check1->setChecked(false);
    }
    for (int i = 0; i < rowsModel_->columnCount(); ++i) {
        const double width = Val_Number(Get_File_Setting(
            fileName_, QStringLiteral("Columns(%1).Width").arg(i), QStringLiteral("外部数据")));
        if (width > 0) {
            const QSignalBlocker block(TDBGrid1->horizontalHeader());
            TDBGrid1->setColumnWidth(i, int(width));
        }
    }
    const qsizetype total = showTotal();
    showRange(total);
    if (total > 0) TDBGrid1->selectRow(0);
    updateActions();
    // Each row would fail on what the tables lack: they are named, and
    // nothing is printed or imported until the choice or the mapping has them.
    if (!missing.isEmpty())
        Msg_Box(missing.join(u'\n') + QStringLiteral("\n\n改正以后才能打印、预览和导入。"), vbExclamation,
                QStringLiteral("数据接口"));
}

qsizetype frmData::showTotal() {
    const qsizetype total = model_.rows().rows.size();
    txtSum->setText(QString::number(total));
    return total;
}

void frmData::showRange(qsizetype total) {
    txtFirst->setText(total > 0 ? QStringLiteral("1") : QString());
    txtEnd->setText(total > 0 ? QString::number(total) : QString());
}

void frmData::followRange(qsizetype total) {
    if (total == 0 || (txtFirst->text().isEmpty() && txtEnd->text().isEmpty())) showRange(total);
}

void frmData::showNoRows() {
    model_.Clear_Rows();
    rowsModel_->reload();
    showRange(showTotal());
    // The box is disabled now: monitoring must not go on where it cannot be
    // switched off.
    run_->setMonitoring(false);
    Check1->setChecked(false);
    updateActions();
}

void frmData::tellRunEnd(const RunOutcome& outcome) {
    const bool completed = outcome.end == RunOutcome::End::Completed;
    if (outcome.work == RunOutcome::Work::Import) {
        QString text = QStringLiteral("已导入 %1 份文档").arg(outcome.done);
        if (outcome.detailLinesLeftOut > 0)
            text +=
                QStringLiteral("\n有 %1 行明细超出一张票据的行数，没有导入").arg(outcome.detailLinesLeftOut);
        Msg_Box(text, completed ? vbInformation : vbExclamation, QStringLiteral("导入数据"));
    } else if (!completed) {
        Msg_Box(QStringLiteral("已打印 %1 份").arg(outcome.done), vbExclamation, QStringLiteral("打印"));
    }
}

void frmData::saveColumnWidths() {
    for (int i = 0; i < rowsModel_->columnCount(); ++i)
        Save_File_Setting(fileName_, QStringLiteral("Columns(%1).Width").arg(i),
                          QString::number(float(TDBGrid1->columnWidth(i))), QStringLiteral("外部数据"));
}

void frmData::updateActions() {
    const bool running = run_->running();
    const bool rows = sourceReady_ && !model_.rows().rows.isEmpty();
    // A run or an import takes the boxes as they stood when it began; what
    // it cannot take while it goes on is disabled, not silently ignored.
    txtNum->setEnabled(!running);
    txtFirst->setEnabled(!running);
    txtEnd->setEnabled(!running);
    TDBGrid1->setEnabled(!running);
    OKButton->setEnabled(!running && rows);
    Command3->setEnabled(!running && rows);
    // Without a preview window the preview has nothing to show.
    Command2->setEnabled(!running && rows && bool(Data_Preview_Opener()));
    CancelButton->setEnabled(running);
    PB->setVisible(running);
    lblStatus->setVisible(running);
    if (!running) lblStatus->clear();
}

void frmData::applyRunning(bool running) {
    updateActions();
    if (!running && closeAfterRun_) QMetaObject::invokeMethod(this, &frmData::reject, Qt::QueuedConnection);
}

void frmData::showMappingRow() {
    QString item, table, field;
    if (mappingRows_ && (mappingRows_->EditMode() != Recordset::EditNone ||
                         !(mappingRows_->isBOF() || mappingRows_->isEOF()))) {
        try {
            item = mappingRows_->value(QStringLiteral("ItemName")).toText();
            table = mappingRows_->value(QStringLiteral("TableName")).toText();
            field = mappingRows_->value(QStringLiteral("FieldName")).toText();
        } catch (const DbError&) {
        }
    }
    showInCombo(cmbItemName, item);
    showInCombo(cmbTable2, table);
    showInCombo(cmbFieldName, field);
}

void frmData::refreshMappingLists() {
    if (filling_) return;
    syncChoice();
    try {
        const QSignalBlocker block(cmbItemName);
        cmbItemName->clear();
        cmbItemName->addItems(Mapping_Item_List(fileName_, !model_.choice.table1.trimmed().isEmpty()));
    } catch (const DbError&) {
        // The template says so when the mapping is used.
    }
    {
        const QSignalBlocker block(cmbTable2);
        cmbTable2->clear();
        if (!model_.choice.table.isEmpty())
            cmbTable2->addItems(Mapping_Table_List(model_.choice.table, model_.choice.table1));
    }
    showMappingRow();
    if (mappingRows_ && mappingRows_->EditMode() != Recordset::EditNone)
        fillFieldList(cmbTable2->currentText());
}

void frmData::fillFieldList(const QString& table) {
    QStringList fields;
    syncChoice();
    // A table the source no longer offers (the mapping's of an earlier
    // source) has no fields to choose from.
    if (cmbTable2->findText(table, Qt::MatchExactly) >= 0 && model_.databaseUsable()) {
        try {
            readSource([&] {
                Long_Work_Begin(table);
                for (const ExternalField& f : model_.Open_Source()->fields(table))
                    fields.append(f.name);
            });
        } catch (const DbError& e) {
            if (!Is_Work_Stopped(e)) showError(e);
        }
    }
    refillCombo(cmbFieldName, fields);
}

void frmData::setMappingValue(const char* field, const QString& value) {
    if (!mappingRows_ || mappingRows_->EditMode() == Recordset::EditNone) return;
    try {
        mappingRows_->setValue(QString::fromLatin1(field), Variant(value));
    } catch (const DbError& e) {
        showError(e);
    }
}

void frmData::onEditModeChange(int mode) {
    TDBGrid2->setEnabled(mode == 0);
    // At rest the boxes show the stored row and change nothing.
    cmbItemName->setEnabled(mode != 0);
    cmbTable2->setEnabled(mode != 0);
    cmbFieldName->setEnabled(mode != 0);
    showMappingRow();
    if (mode != 0) fillFieldList(cmbTable2->currentText());
}

void frmData::onMappingBeforeOperate(const QString& way) {
    if (way != QStringLiteral("Update")) return;
    // A mapping without its item or its field fills nothing: the save asks
    // for what is missing instead of storing it.
    QString missing;
    if (cmbItemName->currentText().isEmpty())
        missing = QStringLiteral("请选择内部字段");
    else if (cmbFieldName->currentText().isEmpty())
        missing = QStringLiteral("请选择外部字段");
    if (missing.isEmpty()) return;
    Msg_Box(missing, vbExclamation, QStringLiteral("保存失败"));
    vyqOperate1->setCancelOperate(true);
}

void frmData::onMappingAfterOperate(const QString&) {
    vyqOperate1->setCancelOperate(false);
}

void frmData::Choose_Mapping_Item() {
    if (cmbTable2->count() == 0) return;
    showInCombo(cmbTable2, cmbTable2->itemText(qMin(Mapping_Table_For_Item(cmbItemName->currentText()),
                                                    cmbTable2->count() - 1)));
    setMappingValue("TableName", cmbTable2->currentText());
    Choose_Mapping_Table();
}

void frmData::Choose_Mapping_Table() {
    fillFieldList(cmbTable2->currentText());
    // A field that the newly chosen table does not have is not kept.
    if (cmbFieldName->findText(cmbFieldName->currentText(), Qt::MatchExactly) < 0) {
        showInCombo(cmbFieldName, QString());
        setMappingValue("FieldName", QString());
    }
}

bool frmData::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == cmbConnect || watched == cmbConnect->lineEdit() ||
                                              watched == cmbFieldKey || watched == cmbFieldKey->lineEdit())) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown)
            return true;
    }
    if (event->type() == QEvent::FocusOut) {
        const qint64 total = model_.rows().rows.size();
        if (watched == txtNum) {
            txtNum->setText(Normalize_Copies(txtNum->text()));
        } else if (watched == txtFirst) {
            txtFirst->setText(Normalize_First(txtFirst->text(), total, txtEnd->text()));
            const int row = int(Val_Number(txtFirst->text())) - 1;
            if (total > 0 && row >= 0) {
                model_.currentRow = row;
                TDBGrid1->selectRow(row);
            }
        } else if (watched == txtEnd) {
            txtEnd->setText(Normalize_End(txtEnd->text(), total, txtFirst->text()));
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmData::reject() {
    if (run_->busy()) {
        // The run ends at its next wait, a read at once; the window closes
        // then.
        closeAfterRun_ = true;
        run_->requestStop();
        return;
    }
    storeChoice(true);
    run_->setMonitoring(false);
    QDialog::reject();
}

} // namespace jh
