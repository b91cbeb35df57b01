/*
 * Searches an online station directory and lets a found station be played or saved. Changes to the
 * query fields start a search after a single-shot typing pause, Return in the name field at once;
 * the DirectoryClient, built for the directory address of the services file, answers with pages
 * tagged by request number, and only replies to the latest request_ reach the ResultsModel.
 * Scrolling to the list's end, or a model that wants more, asks for the next page from
 * nextOffset_, one page at a time. The query is written to the settings file when the dialog hides
 * or is destroyed while visible, and restored once at its first showing.
 */
#include "TForm11.h"

#include "app/Accessibility.h"
#include "app/TForm1.h"
#include "app/WindowParts.h"
#include "catalog/Catalog.h"
#include "catalog/StationEdits.h"
#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/Messages.h"
#include "common/Paths.h"
#include "directory/ResultsModel.h"
#include "online/Addresses.h"
#include "online/WebService.h"
#include "playback/PlayerSession.h"
#include "settings/SettingsFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvane {

using namespace directory;
using namespace ui;

namespace {

const QString SearchingText = QStringLiteral("Searching...");
const QString NothingSelectedText = QStringLiteral("Choose a station in the list first");

// 0 gives "No station found" whatever more says; 1 without more gives "1 station found"; 25 with
// more gives "25 stations found, more as you scroll".
QString countText(int count, bool more) {
    if (count == 0)
        return QStringLiteral("No station found");
    QString text = count == 1 ? QStringLiteral("1 station found")
                              : QStringLiteral("%1 stations found").arg(count);
    return more ? text + QStringLiteral(", more as you scroll") : text;
}

QComboBox* filterBox(const char* name, QWidget* parent) {
    auto* box = named(new QComboBox(parent), name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // The box is sized for 12 characters, so a long entry does not widen it.
    box->setMinimumContentsLength(12);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

// A list file's entries, or none when it is missing or unreadable.
QStringList listLines(const QString& name) {
    // Only UserError is caught; stationRecord then gets an empty list in place of an unreadable
    // one.
    try {
        return ProgramFileExists(name) ? ReadTextLines(ProgramPath(name)) : QStringList();
    } catch (const UserError&) {
        return {};
    }
}

} // namespace

// model_ and typingPause_ are children of the dialog and go with it; main_ may be null, and then
// playing does nothing.
TForm11::TForm11(TForm1* mainWindow)
    : QDialog(nullptr), main_(mainWindow), model_(new ResultsModel(this)),
      typingPause_(new QTimer(this)) {
    // A dialog of its own (announced as one to screen readers), not modal:
    // the player stays usable while it is open. Escape closes it.
    setObjectName(QStringLiteral("Form11"));
    setWindowTitle(QStringLiteral("Find Stations"));
    setModal(false);
    setSizeGripEnabled(true);

    auto* column = new QVBoxLayout(this);
    auto* fields = new QGridLayout;
    nameEdit = named(new QLineEdit(this), "nameEdit");
    nameEdit->setPlaceholderText(QStringLiteral("Part of the station's name"));
    nameEdit->setClearButtonEnabled(true);
    tagBox = filterBox("tagBox", this);
    countryBox = filterBox("countryBox", this);
    languageBox = filterBox("languageBox", this);
    codecBox = filterBox("codecBox", this);
    // The blank first entry leaves the codec out of the query.
    codecBox->addItems({QString(), QStringLiteral("MP3"), QStringLiteral("AAC"),
                        QStringLiteral("AAC+"), QStringLiteral("OGG"), QStringLiteral("FLAC")});
    bitrateBox = named(new QComboBox(this), "bitrateBox");
    // Each entry's data is its lowest bitrate, which query() reads as bitrateMin: "Any" gives 0,
    // "128 kbit/s" gives 128.
    bitrateBox->addItem(QStringLiteral("Any"), 0);
    for (int kbps : {64, 96, 128, 192, 256, 320})
        bitrateBox->addItem(QStringLiteral("%1 kbit/s").arg(kbps), kbps);
    brokenBox = named(new QCheckBox(QStringLiteral("Show stations that failed the check"), this),
                      "brokenBox");
    brokenBox->setAccessibleName(brokenBox->text());
    addRow(fields, 0, caption("nameLabel", QStringLiteral("&Name:"), this), nameEdit);
    // The second label and field of a row go into grid columns 2 and 3, beside the pair addRow
    // puts in the same row.
    auto addPair = [&](int row, const char* labelName, const QString& text, QWidget* field) {
        QLabel* label = caption(labelName, text, this);
        nameByLabel(label, field);
        fields->addWidget(label, row, 2);
        fields->addWidget(field, row, 3);
    };
    addPair(0, "tagLabel", QStringLiteral("&Tag:"), tagBox);
    addRow(fields, 1, caption("countryLabel", QStringLiteral("C&ountry:"), this), countryBox);
    addPair(1, "languageLabel", QStringLiteral("&Language:"), languageBox);
    addRow(fields, 2, caption("codecLabel", QStringLiteral("Co&dec:"), this), codecBox);
    addPair(2, "bitrateLabel", QStringLiteral("Lowest &bitrate:"), bitrateBox);
    fields->addWidget(brokenBox, 3, 1, 1, 3);
    column->addLayout(fields);

    resultList = named(new QTreeView(this), "resultList");
    resultList->setModel(model_);
    resultList->setRootIsDecorated(false);
    resultList->setUniformRowHeights(true); // cheap layout of long lists
    resultList->setSelectionMode(QAbstractItemView::SingleSelection);
    resultList->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultList->setAllColumnsShowFocus(true);
    resultList->setAccessibleName(QStringLiteral("Stations found"));
    resultList->setMinimumSize(640, 280);
    resultList->header()->setStretchLastSection(true);
    for (auto [col, width] : {std::pair{ResultsModel::NameColumn, 220},
                              {ResultsModel::CountryColumn, 110},
                              {ResultsModel::CodecColumn, 60},
                              {ResultsModel::BitrateColumn, 60}})
        resultList->setColumnWidth(col, width);
    // Return and Enter in the list are taken by eventFilter to play the current station.
    resultList->installEventFilter(this);
    column->addWidget(resultList, 1);

    statusLabel = caption("statusLabel", QString(), this);
    describeChangingLabel(statusLabel, QStringLiteral("Search status"));
    statusLabel->setWordWrap(true);
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(statusLabel);

    playButton = standardButton("playButton", QStringLiteral("&Play"), QStyle::SP_MediaPlay, this);
    addButton = standardButton("addButton", QStringLiteral("&Add to my stations"),
                               QStyle::SP_FileDialogNewFolder, this);
    favoritesButton = standardButton("favoritesButton", QStringLiteral("Add to &favorites"),
                                     QStyle::SP_DialogYesButton, this);
    closeButton =
        standardButton("closeButton", QStringLiteral("Close"), QStyle::SP_DialogCloseButton, this);
    for (QPushButton* b : {playButton, addButton, favoritesButton})
        b->setAccessibleName(b->text().remove(u'&'));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(playButton);
    buttons->addWidget(addButton);
    buttons->addWidget(favoritesButton);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    column->addLayout(buttons);

    typingPause_->setSingleShot(true);
    connect(typingPause_, &QTimer::timeout, this, [this] { startSearch(); });
    // Each change restarts the single-shot timer, so a burst of typing starts one search
    // typingPauseMs after its last key; before the first restore no change starts a search.
    auto later = [this] {
        if (restored_)
            typingPause_->start(typingPauseMs);
    };
    connect(nameEdit, &QLineEdit::textEdited, this, later);
    connect(nameEdit, &QLineEdit::returnPressed, this, [this] { startSearch(); });
    for (QComboBox* box : {tagBox, countryBox, languageBox, codecBox})
        connect(box, &QComboBox::editTextChanged, this, later);
    connect(bitrateBox, &QComboBox::currentIndexChanged, this, later);
    connect(brokenBox, &QCheckBox::toggled, this, later);

    // The model asks for more through moreWanted; requestMore decides whether a page request goes
    // out.
    connect(model_, &ResultsModel::moreWanted, this, [this] { requestMore(); });
    // The next page shows when the list is scrolled to its end, or while
    // the rows shown do not fill it.
    QScrollBar* scroll = resultList->verticalScrollBar();
    // At the scroll bar's end the model is asked to show more, when it says it can.
    connect(scroll, &QScrollBar::valueChanged, this, [this, scroll](int value) {
        if (value == scroll->maximum() && model_->canShowMore())
            model_->showMore();
    });
    // A maximum of 0 means the rows shown fit without scrolling, so scrolling can never reach the
    // end; showMore is queued for the event loop and runs after this range change.
    connect(scroll, &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (maximum == 0 && model_->rowCount() > 0 && model_->canShowMore())
            QTimer::singleShot(0, model_, &ResultsModel::showMore);
    });
    connect(resultList, &QTreeView::doubleClicked, this,
            [this] { runGuarded([this] { playSelected(); }); });
    connect(playButton, &QPushButton::clicked, this,
            [this] { runGuarded([this] { playSelected(); }); });
    connect(addButton, &QPushButton::clicked, this,
            [this] { runGuarded([this] { addSelected(); }); });
    connect(favoritesButton, &QPushButton::clicked, this,
            [this] { runGuarded([this] { addSelectedToFavorites(); }); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
}

TForm11::~TForm11() {
    // A dialog destroyed while visible gets no hide event, so its query is remembered here.
    if (isVisible())
        runGuarded([this] { rememberQuery(); });
}

void TForm11::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only showings by the program go on; a window-system showing, such as a restore, starts
    // nothing.
    if (event->spontaneous())
        return;
    useDirectoryOfServicesFile();
    // Restored once per dialog; restored_ is set only afterwards, so field changes made while
    // restoring start no typing pause.
    if (!restored_) {
        runGuarded([this] { restoreQuery(); });
        restored_ = true;
    }
    // The lists are fetched at each showing until the language list, which sets listsLoaded_, has
    // arrived.
    if (!listsLoaded_)
        client_->fetchLists();
    // A reshowing that holds results for the same query keeps them; an empty list or a changed
    // query searches again.
    if (model_->heldCount() == 0 || query() != shown_)
        startSearch();
    nameEdit->setFocus();
}

void TForm11::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        runGuarded([this] { rememberQuery(); });
}

bool TForm11::eventFilter(QObject* watched, QEvent* event) {
    if (watched == resultList && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            runGuarded([this] { playSelected(); });
            // Returning true keeps the key from the list and from the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm11::useDirectoryOfServicesFile() {
    // The services file is read at each call; a new client is made only when its directory address
    // differs from clientAddress_.
    const QString address = Services::FromProgramFolder().directory;
    if (client_ && address == clientAddress_)
        return;
    // Replacing client_ destroys the old client with its connections; request_ goes back to 0 and
    // the lists are fetched afresh from the new address.
    client_ = std::make_unique<DirectoryClient>(address, limits);
    clientAddress_ = address;
    listsLoaded_ = false;
    request_ = 0;
    loadingMore_ = false;
    connect(client_.get(), &DirectoryClient::stationsArrived, this, &TForm11::showStations);
    connect(client_.get(), &DirectoryClient::searchFailed, this, &TForm11::showFailure);
    connect(client_.get(), &DirectoryClient::listArrived, this, &TForm11::fillList);
}

StationQuery TForm11::query() const {
    StationQuery q;
    q.name = nameEdit->text();
    q.tag = tagBox->currentText();
    q.country = countryBox->currentText();
    // A country of the list is asked for by its code.
    const int at = countryBox->findText(q.country.trimmed(), Qt::MatchFixedString);
    if (at >= 0 && !q.country.trimmed().isEmpty())
        q.countryCode = countryBox->itemData(at).toString();
    q.language = languageBox->currentText();
    q.codec = codecBox->currentText();
    q.bitrateMin = bitrateBox->currentData().toInt();
    q.showBroken = brokenBox->isChecked();
    return q;
}

void TForm11::startSearch() {
    // A search started by Return or a showing cancels a pending pause, so it does not run twice.
    typingPause_->stop();
    if (!client_)
        useDirectoryOfServicesFile();
    // shown_ is the query of the list shown; later pages ask with it, not with the fields as they
    // are then.
    shown_ = query();
    loadingMore_ = false;
    // Only the reply carrying this request number is shown; an earlier search's late replies are
    // dropped.
    request_ = client_->search(shown_, 0, pageSize);
    showText(statusLabel, SearchingText);
}

void TForm11::requestMore() {
    // At most one page request is out at a time, and none once the model has no more pages.
    if (loadingMore_ || !client_ || !model_->morePages())
        return;
    loadingMore_ = true;
    request_ = client_->search(shown_, nextOffset_, pageSize);
    showText(statusLabel, SearchingText);
}

void TForm11::showStations(quint64 request, int offset, const QVector<DirectoryStation>& page,
                           int asked) {
    if (request != request_)
        return;
    // The first page of a search replaces the list; later pages are appended.
    if (offset == 0)
        model_->clear();
    loadingMore_ = false;
    // Counts every station the directory sent, broken ones too: asked 50 at offset 0 and sent 50
    // with 3 broken, 47 rows are added and the next page starts at 50.
    nextOffset_ = offset + static_cast<int>(page.size());
    // The directory was asked to leave out broken stations; one that slips
    // through is left out here too.
    if (shown_.showBroken ||
        std::all_of(page.begin(), page.end(), [](const auto& s) { return s.lastCheckOk; })) {
        model_->appendPage(page, asked);
    } else {
        QVector<DirectoryStation> working;
        working.reserve(page.size());
        for (const DirectoryStation& s : page) {
            if (s.lastCheckOk)
                working.append(s);
        }
        // The count passed as asked is the kept rows when the directory filled the page, one more
        // when it sent fewer: 50 sent of 50 with 47 kept passes 47 and 47; 30 sent of 50 with 28
        // kept passes 28 and 29.
        model_->appendPage(working, working.size() + (page.size() >= asked ? 0 : 1));
    }
    // A new search selects its first row, so Play or Enter has a station at once.
    if (offset == 0 && model_->rowCount() > 0)
        resultList->setCurrentIndex(model_->index(0, 0));
    showCount();
}

void TForm11::showCount() {
    showText(statusLabel, countText(model_->heldCount(), model_->morePages()));
}

void TForm11::showFailure(quint64 request, const QString& message) {
    if (request != request_)
        return;
    // A page that could not be had leaves the earlier ones; a new search
    // that failed shows nothing of the old one.
    if (!loadingMore_)
        model_->clear();
    loadingMore_ = false;
    showText(statusLabel, message);
}

void TForm11::fillList(ListKind kind, const QVector<ListEntry>& entries) {
    QComboBox* box = kind == ListKind::Tags        ? tagBox
                     : kind == ListKind::Countries ? countryBox
                                                   : languageBox;
    // Filling the box is not the user's change: no search starts.
    const QSignalBlocker blocker(box);
    const QString text = box->currentText();
    box->clear();
    // A blank first entry lets the box be emptied back to no filter; each entry's code rides as
    // item data, which query() reads for a country.
    box->addItem(QString());
    for (const ListEntry& e : entries)
        box->addItem(e.name, e.code);
    box->setEditText(text);
    // listsLoaded_ turns true on the language list only; without it all lists are fetched again at
    // the next showing.
    if (kind == ListKind::Languages)
        listsLoaded_ = true;
}

const DirectoryStation* TForm11::selected() {
    const QModelIndex current = resultList->currentIndex();
    const DirectoryStation* s = current.isValid() ? model_->station(current.row()) : nullptr;
    // With nothing current, or a row the model has no station for, the status line says so and the
    // caller gets null.
    if (!s)
        showText(statusLabel, NothingSelectedText);
    return s;
}

void TForm11::playSelected() {
    const DirectoryStation* s = selected();
    if (!s || !main_)
        return;
    const QString url = s->streamUrl();
    // Only web addresses are played; any other is named in the status line.
    if (!IsWebAddress(url)) {
        showText(statusLabel,
                 QStringLiteral("%1 cannot be played: its address is no web address").arg(s->name));
        return;
    }
    // Played as the Add-station window tests a URL: Run opens the test URL
    // in place of the list's station. The name and website make it the
    // current station, so it can be recorded and shared.
    main_->stopClick();
    playback::PlayerSession& session = main_->session();
    session.setStationName(s->name);
    session.setStationWebsite(s->homepage);
    session.setStationCharset(QString());
    session.setTestStreamUrl(url);
    main_->invoke(Command::Run);
    // The test URL is emptied as soon as Run returns, so a later Run plays the list's station
    // again.
    session.setTestStreamUrl(QString());
    // The directory counts plays to rank its stations.
    client_->reportClick(s->uuid);
}

void TForm11::addSelected() {
    saveSelected(catalog::RadioUserFile, QStringLiteral("your stations"),
                 &catalog::stationAddedText);
}

void TForm11::addSelectedToFavorites() {
    saveSelected(catalog::FavoritesFile, QStringLiteral("your favorites"),
                 &catalog::addedToFavoritesText);
}

void TForm11::saveSelected(const QString& file, const QString& what,
                           QString (*added)(const QString&)) {
    const DirectoryStation* s = selected();
    if (!s)
        return;
    // stationRecord builds the record of a found station, given the entries of the genre and
    // language list files.
    const catalog::NewStation record =
        stationRecord(*s, listLines(catalog::GenreListFile), listLines(catalog::LanguageListFile));
    if (const QString problem = catalog::checkNewStation(record); !problem.isEmpty()) {
        ShowMessage(problem);
        return;
    }
    if (!IsWebAddress(record.streaming)) {
        ShowMessage(
            QStringLiteral("%1 cannot be added: its address is no web address").arg(record.name));
        return;
    }
    IniFile target(ProgramPath(file));
    // A station of the same name is a section of that name; replacing it needs a Yes, and No
    // leaves the file as it is.
    if (target.document().hasSection(record.name) &&
        !Confirm(QStringLiteral("%1 is already in %2. Replace it with the station found?")
                     .arg(record.name, what),
                 ConfirmButtons::YesNo))
        return;
    const QStringList keys = catalog::recordKeyOrder();
    // The values are listed in the order recordKeyOrder gives the keys, and the loop pairs them by
    // position.
    const QStringList values{record.genre, record.language, record.website, record.streaming,
                             record.bitrate};
    QList<std::pair<QString, QString>> entries;
    for (qsizetype i = 0; i < keys.size(); ++i)
        entries.append({keys[i], values[i]});
    target.WriteStrings(record.name, entries); // a failed write ends here
    ShowMessage(added(record.name));
}

void TForm11::restoreQuery() {
    IniFile ini = settings::openSettings();
    const StationQuery q =
        rememberedQuery(ini.document().values(SettingsSection, rememberedKeys()));
    // Blocked so that restoring the fields sets off nothing that listens to their signals.
    const QSignalBlocker b1(nameEdit), b2(tagBox), b3(countryBox), b4(languageBox), b5(codecBox),
        b6(bitrateBox), b7(brokenBox);
    nameEdit->setText(q.name);
    tagBox->setEditText(q.tag);
    // The remembered country is added as an entry with its code, so query() finds the code before
    // the country list arrives; fillList later replaces the entries and keeps the text.
    if (!q.country.isEmpty())
        countryBox->addItem(q.country, q.countryCode);
    countryBox->setEditText(q.country);
    languageBox->setEditText(q.language);
    codecBox->setEditText(q.codec);
    const int bitrate = bitrateBox->findData(q.bitrateMin);
    // A remembered bitrate that is no entry's data falls back to Any: 100 is none of them and
    // gives index 0.
    bitrateBox->setCurrentIndex(bitrate >= 0 ? bitrate : 0);
    brokenBox->setChecked(q.showBroken);
}

void TForm11::rememberQuery() {
    // Nothing is written before the restore, which would overwrite the remembered query with empty
    // fields, nor when the settings file does not exist.
    if (!restored_ || !settings::settingsFileExists())
        return;
    IniFile ini = settings::openSettings();
    const auto entries = rememberedEntries(query());
    const QStringList now = ini.document().values(SettingsSection, rememberedKeys());
    QStringList wanted;
    for (const auto& e : entries)
        wanted << e.second;
    // Written only when the stored values differ from the fields or the section is missing, so an
    // unchanged query leaves the file alone.
    if (now != wanted || !ini.document().hasSection(SettingsSection))
        ini.WriteStrings(SettingsSection, entries);
}

} // namespace tolvane
