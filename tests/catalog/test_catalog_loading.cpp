// Loading the station list: the header and filter rules, the working
// catalog, the sorting step, favorites, and bad station files.

#include "catalog/Catalog.h"
#include "catalog/Collation.h"
#include "common/Errors.h"
#include "common/IniFile.h"
#include "fixtures/MessageRecorder.h"
#include "fixtures/TestSupport.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <numeric>

#include <sys/stat.h>

using namespace tolvane;
using namespace tolvane::catalog;
using tolvane::test::MessageRecorder;
using tolvane::test::TestFolder;

namespace {

// Checks how the station catalog is loaded. Station files are written into a TestFolder and fed to
// loadPlaylist and loadFavorites, and the tests compare the returned rows, the working catalog
// temp.dat, the reported messages and any thrown errors with what is expected. loadPlaylist joins
// radiolist.dat and then radiouser.dat into temp.dat, one CRLF-ended line at a time. It lists each
// header line as a row, reads the row's values by name from that joined text, filters the rows,
// and sorts them by the locale's case-insensitive collation, keeping one row per equal group.
// Smaller tests pin down the pieces this relies on: stationNameFromHeader, Filter::fromBoxTexts,
// sortAndDropRepeats, the collated ordering functions, readFilterLists and readStationLink.
QStringList names(const QVector<StationRow>& rows) {
    QStringList out;
    for (const StationRow& r : rows)
        out << r.name;
    return out;
}

QByteArray station(const QByteArray& name, const QByteArray& bitrate, const QByteArray& genre,
                   const QByteArray& language = "English") {
    return "[" + name + "]\ngenre=" + genre + "\nlanguage=" + language + "\nwebsite=http://" +
           name.toLower().replace(' ', '-') + ".example\nstreaming=http://" +
           name.toLower().replace(' ', '-') + ".example/live\nbitrate=" + bitrate + "\n";
}

// Notify callback that drops every message, for tests that do not check what loadPlaylist or
// loadFavorites report.
const Notify ignore = [](const QString&) {};

// Restores the default locale after a test that sets one.
struct LocaleGuard {
    // Initialized before the constructor body runs, so it captures the default locale that was in
    // force before the change.
    QLocale saved;
    explicit LocaleGuard(const QString& name) { QLocale::setDefault(QLocale(name)); }
    // Runs even when a QCOMPARE fails, because a failing QtTest macro returns from the test
    // function and the guard's destructor still runs.
    ~LocaleGuard() { QLocale::setDefault(saved); }
};

} // namespace

// Each private slot is a QtTest test function. A slot ending in _data supplies rows for the slot
// of the same name without that suffix, which then runs once per row.
class CatalogLoadingTest : public QObject {
    Q_OBJECT
private slots:
    void stationNameFromHeader_followsTheHeaderRule_data();
    void stationNameFromHeader_followsTheHeaderRule();
    void filter_comparesExactlyAndTreatsAllOrEmptyAsNoFilter_data();
    void filter_comparesExactlyAndTreatsAllOrEmptyAsNoFilter();

    void loadPlaylist_catalogOfFewerThanTwoLinesListsNothing_data();
    void loadPlaylist_catalogOfFewerThanTwoLinesListsNothing();
    void loadPlaylist_writesJoinedLinesWithoutMergingTheFiles();
    void loadPlaylist_keepsRadiolistValuesForNameRepeatedInRadiouser();
    void loadPlaylist_caseVariantsOfOneNameGiveOneRow_data();
    void loadPlaylist_caseVariantsOfOneNameGiveOneRow();
    void loadPlaylist_sortsNonAsciiNamesByTheUserLocale();
    void loadPlaylist_filtersExactlyOnLanguageAndGenre_data();
    void loadPlaylist_filtersExactlyOnLanguageAndGenre();
    void loadPlaylist_headerWithTrailingBlankKeepsBracketAndFindsNoValues();
    void loadPlaylist_readsLineEndingsByteOrderMarksAndLatin1();
    void loadPlaylist_survivesHugeLinesAndBinaryJunk();
    void loadPlaylist_recordWithManyKeysReadsFirstLineOfEachKey();
    void loadPlaylist_listsWhatTheReadingRulesFindInAnyCatalog();
    void loadPlaylist_missingRadiolistIsReportedAndUserStationsListed();
    void loadPlaylist_bothFilesMissingWritesEmptyCatalog();
    void loadPlaylist_unreadableStationFileStopsBeforeWriting_data();
    void loadPlaylist_unreadableStationFileStopsBeforeWriting();
    void loadPlaylist_missingMessageComesBeforeTheReadError();
    void loadPlaylist_unwritableWorkingCatalogLosesNothing();

    void loadFavorites_singleFavoriteShowsFavoritesValues();
    void loadFavorites_takesValuesFromFavoritesEvenWhenCatalogLacksOrDiffers();
    void loadFavorites_missingFileIsReportedAndListsNothing();
    void loadFavorites_filtersOnFavoritesValuesAndLeavesWorkingCatalogAlone();
    void loadFavorites_folderInPlaceOfFileRaisesReadError();

    void sortAndDropRepeats_keepsFirstOfGroupAndReadsValuesByName();
    void collatedDistinctOrder_isTheCollatorsOrder_data();
    void collatedDistinctOrder_isTheCollatorsOrder();
    void readFilterLists_needsBothFiles();
    void readStationLink_looksUpWorkingCatalogByName();
};

void CatalogLoadingTest::stationNameFromHeader_followsTheHeaderRule_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("isHeader");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "[Rock FM]" << true << "Rock FM";
    // Exactly one trailing character is cut before trimming. When that character is the blank, the
    // closing bracket survives into the name.
    QTest::newRow("blank after bracket keeps bracket") << "[Jazz] " << true << "Jazz]";
    // Without a closing bracket, the same one-character cut removes the last letter instead.
    QTest::newRow("no closing bracket loses last letter") << "[Rock FM" << true << "Rock F";
    QTest::newRow("blanks and tabs trimmed") << "[ \tPop 1 ]" << true << "Pop 1";
    // Trimming removes control characters such as \x01 and \x1f as well as blanks and tabs.
    QTest::newRow("control characters trimmed")
        << QString("[\x01Jazz\x1f]") << true << QString("Jazz");
    // A no-break space is not trimmed, so it stays at the front of the name.
    QTest::newRow("no-break space is kept")
        << QString::fromUtf8("[\u00A0Jazz]") << true << QString::fromUtf8("\u00A0Jazz");
    QTest::newRow("empty brackets") << "[]" << true << "";
    // A lone "[" still counts as a header, with an empty name, because there is nothing after the
    // bracket to cut.
    QTest::newRow("lone bracket") << "[" << true << "";
    // The bracket has to be the very first character; a leading blank makes the line an ordinary
    // line.
    QTest::newRow("blank before bracket is no header") << " [Jazz]" << false << "";
    QTest::newRow("key line") << "genre=Jazz" << false << "";
    QTest::newRow("empty line") << "" << false << "";
}

// The name is compared only for header lines. For the other rows has_value must be false and the
// name column goes unread.
void CatalogLoadingTest::stationNameFromHeader_followsTheHeaderRule() {
    QFETCH(QString, line);
    QFETCH(bool, isHeader);
    QFETCH(QString, name);
    const std::optional<QString> got = stationNameFromHeader(line);
    QCOMPARE(got.has_value(), isHeader);
    if (isHeader)
        QCOMPARE(*got, name);
}

// Only the exact text "All" or an empty box turns a filter off. Any other box text must equal the
// station's value character for character, so a case difference, a trailing blank or a mere prefix
// each make the station fail.
void CatalogLoadingTest::filter_comparesExactlyAndTreatsAllOrEmptyAsNoFilter_data() {
    QTest::addColumn<QString>("languageBox");
    QTest::addColumn<QString>("genreBox");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("genre");
    QTest::addColumn<bool>("passes");
    QTest::newRow("All and All") << "All"
                                 << "All"
                                 << "x"
                                 << "y" << true;
    QTest::newRow("empty boxes") << ""
                                 << ""
                                 << ""
                                 << "" << true;
    QTest::newRow("language matches") << "English"
                                      << "All"
                                      << "English"
                                      << "Pop" << true;
    QTest::newRow("language case differs") << "English"
                                           << "All"
                                           << "english"
                                           << "Pop" << false;
    QTest::newRow("genre only") << "All"
                                << "Jazz"
                                << "German"
                                << "Jazz" << true;
    // The empty language box lets every language through, but the genre box still needs "Jazz",
    // and the station's "Jazz " has a trailing blank.
    QTest::newRow("genre differs") << ""
                                   << "Jazz"
                                   << "German"
                                   << "Jazz " << false;
    QTest::newRow("both match") << "German"
                                << "Jazz"
                                << "German"
                                << "Jazz" << true;
    QTest::newRow("both, genre differs") << "German"
                                         << "Jazz"
                                         << "German"
                                         << "Rock" << false;
    // Lower-case "all" is not the no-filter word, so it demands a language of exactly "all".
    QTest::newRow("all in lower case filters") << "all"
                                               << "All"
                                               << "English"
                                               << "Pop" << false;
    QTest::newRow("partial text filters") << "Eng"
                                          << "All"
                                          << "English"
                                          << "Pop" << false;
}

// The filter is built from the box texts in the order language, genre, and passes takes the
// station's values in that same order.
void CatalogLoadingTest::filter_comparesExactlyAndTreatsAllOrEmptyAsNoFilter() {
    QFETCH(QString, languageBox);
    QFETCH(QString, genreBox);
    QFETCH(QString, language);
    QFETCH(QString, genre);
    QFETCH(bool, passes);
    QCOMPARE(Filter::fromBoxTexts(languageBox, genreBox).passes(language, genre), passes);
}

// The threshold applies to the joined working catalog, not to each file. A single header in either
// file alone gives a one-line catalog and no rows, while one header in each file makes two lines,
// and both stations are listed.
void CatalogLoadingTest::loadPlaylist_catalogOfFewerThanTwoLinesListsNothing_data() {
    QTest::addColumn<QByteArray>("radiolist");
    QTest::addColumn<QByteArray>("radiouser");
    QTest::addColumn<int>("rows");
    QTest::newRow("lone header in radiolist") << QByteArray("[Solo]\n") << QByteArray() << 0;
    QTest::newRow("lone header, no line break") << QByteArray("[Solo]") << QByteArray() << 0;
    // The CRLF ending adds no line: "[Solo]\r\n" still counts as one line.
    QTest::newRow("lone header in radiouser") << QByteArray() << QByteArray("[Solo]\r\n") << 0;
    QTest::newRow("one line in each file") << QByteArray("[One]") << QByteArray("[Two]") << 2;
    QTest::newRow("header and a key") << QByteArray("[Solo]\nbitrate=1\n") << QByteArray() << 1;
}

void CatalogLoadingTest::loadPlaylist_catalogOfFewerThanTwoLinesListsNothing() {
    QFETCH(QByteArray, radiolist);
    QFETCH(QByteArray, radiouser);
    QFETCH(int, rows);
    TestFolder folder;
    // A null QByteArray in the row means the file is not created at all, whereas an empty but
    // non-null array would create an empty file.
    if (!radiolist.isNull())
        folder.write("radiolist.dat", radiolist);
    if (!radiouser.isNull())
        folder.write("radiouser.dat", radiouser);
    // Filter{} is the no-filter value; every test that uses it expects all stations to be listed.
    QCOMPARE(loadPlaylist(Filter{}, ignore).rows.size(), rows);
}

void CatalogLoadingTest::loadPlaylist_writesJoinedLinesWithoutMergingTheFiles() {
    TestFolder folder;
    folder.write("radiolist.dat", "[Alpha]\r\nbitrate=64"); // no final line break
    folder.write("radiouser.dat", "[Beta]\nbitrate=128\n");
    const LoadResult result = loadPlaylist(Filter{}, ignore);
    // Every line is ended with CRLF whatever ending the source used. The missing final break of
    // radiolist.dat is supplied, so "bitrate=64" and "[Beta]" stay on separate lines instead of
    // merging into one.
    QCOMPARE(folder.read("temp.dat"),
             QByteArray("[Alpha]\r\nbitrate=64\r\n[Beta]\r\nbitrate=128\r\n"));
    // Rows hold name, bitrate and genre in that order. Neither record has a genre, so that field
    // is empty.
    const QVector<StationRow> expected{{"Alpha", "64", ""}, {"Beta", "128", ""}};
    QCOMPARE(result.rows, expected);
}

void CatalogLoadingTest::loadPlaylist_keepsRadiolistValuesForNameRepeatedInRadiouser() {
    TestFolder folder;
    folder.write("radiolist.dat",
                 station("Rock Antenne", "128", "Rock") + station("Zulu", "64", "Pop"));
    folder.write("radiouser.dat", station("Rock Antenne", "320", "Metal"));
    const LoadResult result = loadPlaylist(Filter{}, ignore);
    // Only one Rock Antenne row is listed, and it carries 128 and Rock from radiolist.dat, whose
    // record comes first in the joined catalog, not 320 and Metal from the user's copy.
    const QVector<StationRow> expected{{"Rock Antenne", "128", "Rock"}, {"Zulu", "64", "Pop"}};
    QCOMPARE(result.rows, expected);
    // The working catalog answers later lookups the same way.
    QCOMPARE(readStationLink("Rock Antenne").streaming,
             QString("http://rock-antenne.example/live"));
}

void CatalogLoadingTest::loadPlaylist_caseVariantsOfOneNameGiveOneRow_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("C") << "C";
    QTest::newRow("en_US") << "en_US";
    QTest::newRow("de_DE") << "de_DE";
}

void CatalogLoadingTest::loadPlaylist_caseVariantsOfOneNameGiveOneRow() {
    QFETCH(QString, locale);
    LocaleGuard guard(locale);
    TestFolder folder;
    folder.write("radiolist.dat", station("Rock FM", "128", "Rock") + station("Alpha", "1", "x") +
                                      station("ROCK FM", "64", "Pop") +
                                      station("rock fm", "32", "y"));
    const LoadResult result = loadPlaylist(Filter{}, ignore);
    // In each of the three locales the case-insensitive collator sees the variants as one name.
    // Only the first occurrence, "Rock FM", is kept, and it sorts after Alpha.
    QCOMPARE(names(result.rows), QStringList({"Alpha", "Rock FM"}));
    // Its bitrate 128 is that of the first record; the 64 and 32 of the later variants are not
    // used.
    QCOMPARE(result.rows[1].bitrate, QString("128"));
}

void CatalogLoadingTest::loadPlaylist_sortsNonAsciiNamesByTheUserLocale() {
    LocaleGuard guard("de_DE");
    TestFolder folder;
    folder.write("radiolist.dat", station("Zebra", "1", "x") + station("Äther", "2", "x") +
                                      station("apfel", "3", "x") + station("Bach", "4", "x") +
                                      station("ÄTHER", "5", "x") + station("Ather", "6", "x"));
    const LoadResult result = loadPlaylist(Filter{}, ignore);
    // Accents order within the letter; case variants collapse; code point order
    // would put the umlaut after Zebra.
    QCOMPARE(names(result.rows), QStringList({"apfel", "Ather", "Äther", "Bach", "Zebra"}));
    // Row 2 is "Äther". Its bitrate 2 shows that the kept variant is the one written first, ahead
    // of "ÄTHER" with 5.
    QCOMPARE(result.rows[2].bitrate, QString("2"));
}

// Station D comes from radiouser.dat with language "english", so these rows check that the user
// file is filtered too and that letter case counts.
void CatalogLoadingTest::loadPlaylist_filtersExactlyOnLanguageAndGenre_data() {
    QTest::addColumn<QString>("languageBox");
    QTest::addColumn<QString>("genreBox");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no filter") << "All"
                               << "All" << QStringList{"A", "B", "C", "D"};
    QTest::newRow("English") << "English"
                             << "All" << QStringList{"A", "C"};
    QTest::newRow("english matches only lower case") << "english"
                                                     << "All" << QStringList{"D"};
    // A partial language text matches nothing. The empty genre box beside it filters nothing.
    QTest::newRow("Eng lists nothing") << "Eng"
                                       << "" << QStringList{};
    QTest::newRow("genre Jazz") << "All"
                                << "Jazz" << QStringList{"A", "B"};
    QTest::newRow("both") << "English"
                          << "Jazz" << QStringList{"A"};
}

void CatalogLoadingTest::loadPlaylist_filtersExactlyOnLanguageAndGenre() {
    QFETCH(QString, languageBox);
    QFETCH(QString, genreBox);
    QFETCH(QStringList, expected);
    TestFolder folder;
    folder.write("radiolist.dat", station("A", "1", "Jazz", "English") +
                                      station("B", "2", "Jazz", "German") +
                                      station("C", "3", "Rock", "English"));
    folder.write("radiouser.dat", station("D", "4", "Rock", "english"));
    QCOMPARE(names(loadPlaylist(Filter::fromBoxTexts(languageBox, genreBox), ignore).rows),
             expected);
}

void CatalogLoadingTest::loadPlaylist_headerWithTrailingBlankKeepsBracketAndFindsNoValues() {
    TestFolder folder;
    // The comment line, the empty lines and the line without '=' produce no rows; only the two
    // header lines do.
    folder.write("radiolist.dat", "; shipped catalog\n\n[Jazz] \ngenre=Jazz\nbitrate=128\n"
                                  "no equals sign here\n\n[Pop]\nbitrate=64\ngenre=Pop\n");
    // The first row is named "Jazz]", and its bitrate and genre come back empty even though the
    // keys follow the header, because the lookup by that name finds nothing.
    const QVector<StationRow> expected{{"Jazz]", "", ""}, {"Pop", "64", "Pop"}};
    QCOMPARE(loadPlaylist(Filter{}, ignore).rows, expected);
}

void CatalogLoadingTest::loadPlaylist_readsLineEndingsByteOrderMarksAndLatin1() {
    TestFolder folder;
    // Neither the byte-order mark nor the CRLF endings may reach the name, and the ø in it is read
    // as UTF-8.
    folder.write("radiolist.dat", "\xEF\xBB\xBF[Radio Bjørn]\r\nbitrate=128\r\ngenre=Pop\r\n");
    // A byte-order mark at the start of the user's file must not hide its first header.
    folder.write("radiouser.dat", "\xEF\xBB\xBF[Ünter]\nbitrate=64\n");
    // favorites.dat holds a byte that is not valid UTF-8. The expected "Café Latin" shows that
    // this file is read as Latin-1.
    folder.write("favorites.dat", "[Caf\xE9 Latin]\nbitrate=32\nstreaming=http://cafe\n");
    const QVector<StationRow> catalogRows{{"Radio Bjørn", "128", "Pop"}, {"Ünter", "64", ""}};
    QCOMPARE(loadPlaylist(Filter{}, ignore).rows, catalogRows);
    const QVector<StationRow> favoriteRows{{"Café Latin", "32", ""}};
    QCOMPARE(loadFavorites(Filter{}, ignore).rows, favoriteRows);

    // A Latin-1 user file joins a UTF-8 catalog without garbling either.
    folder.write("radiouser.dat", "[Caf\xE9]\nstreaming=http://cafe\n");
    // Reloading rewrites temp.dat from the UTF-8 radiolist.dat plus the new Latin-1 user file.
    loadPlaylist(Filter{}, ignore);
    QCOMPARE(readStationLink("Radio Bjørn").streaming, QString());
    QCOMPARE(readStationLink("Café").streaming, QString("http://cafe"));
    // Reading temp.dat directly with IniFile under a lower-cased section name still gives 128. So
    // the UTF-8 name survived the join, and section names match regardless of case.
    QCOMPARE(IniFile(folder.file("temp.dat")).ReadString("radio bjørn", "bitrate"), QString("128"));
}

void CatalogLoadingTest::loadPlaylist_survivesHugeLinesAndBinaryJunk() {
    TestFolder folder;
    QByteArray junk;
    // The fixed seed makes the junk the same on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int i = 0; i < 200000; ++i)
        junk += char(random.bounded(256));
    // Lines several megabytes long must neither stop the load nor hide the ordinary record written
    // after them.
    const QByteArray hugeLine(5 * 1024 * 1024, 'x');
    const QByteArray hugeValue = "bitrate=" + QByteArray(3 * 1024 * 1024, '9') + "\n";
    folder.write("radiolist.dat", junk + "\n" + hugeLine + "\n[Huge]\n" + hugeValue + "[" +
                                      hugeLine + "]\n" + station("Known Station", "128", "Rock"));
    const LoadResult result = loadPlaylist(Filter{}, ignore);
    auto find = [&](const QString& name) -> const StationRow* {
        for (const StationRow& r : result.rows)
            if (r.name == name)
                return &r;
        return nullptr;
    };
    QVERIFY(find("Known Station"));
    QCOMPARE(find("Known Station")->bitrate, QString("128"));
    QVERIFY(find("Huge"));
    // The 3 MiB value of nines comes back cut to 2047 characters, not whole.
    QCOMPARE(find("Huge")->bitrate, QString(2047, '9'));
    // The 5 MiB header still gives a row whose name is the whole run of x between the brackets;
    // the name is not cut.
    QVERIFY(find(QString(hugeLine)));
}

void CatalogLoadingTest::loadPlaylist_recordWithManyKeysReadsFirstLineOfEachKey() {
    TestFolder folder;
    QByteArray record = "[Busy]\ngenre=Jazz\n";
    for (int i = 0; i < 40; ++i) // enough keys for the record to be indexed differently
        record += "extra" + QByteArray::number(i) + "=x\n";
    // Keys match regardless of case, and the first line of each key wins. BITRATE=96 comes before
    // bitrate=320, and genre=Jazz before Genre=Rock, so the row gets 96 and Jazz.
    record += "BITRATE=96\nGenre=Rock\nbitrate=320\n";
    folder.write("radiolist.dat", record + station("Calm", "64", "Pop"));
    const QVector<StationRow> expected{{"Busy", "96", "Jazz"}, {"Calm", "64", "Pop"}};
    QCOMPARE(loadPlaylist(Filter{}, ignore).rows, expected);
}

void CatalogLoadingTest::loadPlaylist_listsWhatTheReadingRulesFindInAnyCatalog() {
    // Random catalogs of odd but possible lines: the list must show, for
    // every header line, the values that IniFile's own reading of the
    // working catalog gives that name.
    const QStringList names{"Rock FM", "ROCK fm", "Jazz",      " Jazz ", "Äther",
                            "äTHER",   "Café",    "\u00A0Pop", "Pop",    "Radio 𝄞",
                            "RADIO 𝄞", "x]y",     "",          "Ωmega",  "ωMEGA"};
    const QStringList keys{"bitrate", "BITRATE",  " genre ", "Genre",   "language",
                           "lang",    "bitrate2", ";genre",  "website", "streaming"};
    const QStringList values{"128",     " 64 ", "\"96\"",   "\"",         "Jazz", "Rock",
                             "English", "",     "English ", "\"Rock\" x", "a=b"};
    QRandomGenerator random(11);
    auto pick = [&](const QStringList& list) { return list[random.bounded(int(list.size()))]; };
    // Forty rounds, each with 1 to 59 random lines, and each catalog is checked under four filter
    // combinations.
    for (int round = 0; round < 40; ++round) {
        QString text;
        const int lines = random.bounded(1, 60);
        for (int i = 0; i < lines; ++i) {
            // Nine outcomes: four odd line shapes at one ninth each, and the remaining five ninths
            // split evenly between well-formed headers and key lines.
            switch (random.bounded(9)) {
            case 0:
                text += "  [" + pick(names) + "]"; // a section, but no row
                break;
            case 1:
                text += "[" + pick(names) + "] "; // a row whose name keeps "]"
                break;
            case 2:
                text += "[" + pick(names); // no closing bracket
                break;
            case 3:
                text += "; a comment";
                break;
            case 4:
                break; // an empty line
            default:
                if (random.bounded(2))
                    text += "[" + pick(names) + "]";
                else
                    text += pick(keys) + "=" + pick(values);
            }
            // Line endings mix LF and CRLF, about two LF endings to each CRLF.
            text += random.bounded(3) ? "\n" : "\r\n";
        }
        TestFolder folder;
        folder.write("radiolist.dat", text.toUtf8());
        for (const char* languageBox : {"All", "English"}) {
            for (const char* genreBox : {"All", "Jazz"}) {
                const Filter filter = Filter::fromBoxTexts(languageBox, genreBox);
                const LoadResult result = loadPlaylist(filter, ignore);
                // The expected rows come from the catalog that loadPlaylist itself wrote, so this
                // round checks listing and filtering, not joining.
                const IniDocument doc =
                    IniDocument::fromText(QString::fromUtf8(folder.read("temp.dat")));
                QVector<StationRow> expected;
                for (const QString& line : doc.lines()) {
                    const std::optional<QString> name = stationNameFromHeader(line);
                    // Mirrors the rule that a working catalog of fewer than two lines lists
                    // nothing.
                    if (!name || doc.lineCount() < 2)
                        continue;
                    const QStringList v = doc.values(*name, {"bitrate", "genre", "language"});
                    // passes takes language first and genre second, hence v[2] before v[1].
                    if (filter.passes(v[2], v[1]))
                        expected.push_back({*name, v[0], v[1]});
                }
                // Sorting and dropping repeats are left to sortAndDropRepeats, which its own test
                // below pins down. This check therefore covers which header lines become rows and
                // with which values.
                QCOMPARE(result.rows, sortAndDropRepeats(expected, doc));
            }
        }
    }
}

void CatalogLoadingTest::loadPlaylist_missingRadiolistIsReportedAndUserStationsListed() {
    TestFolder folder;
    folder.write("radiouser.dat", station("Mine", "96", "Talk") + station("Also Mine", "1", "x"));
    MessageRecorder recorder;
    const LoadResult result = loadPlaylist(Filter{}); // default: the program's message boxes
    // A missing radiolist.dat is reported but does not stop the load; the user's stations are
    // still listed, sorted.
    QCOMPARE(recorder.texts(), QStringList{"Error: radiolist.dat is missing!"});
    QCOMPARE(names(result.rows), QStringList({"Also Mine", "Mine"}));
    // Without radiolist.dat, the working catalog starts directly with the user file's first
    // header.
    QVERIFY(folder.read("temp.dat").startsWith("[Mine]\r\n"));
}

void CatalogLoadingTest::loadPlaylist_bothFilesMissingWritesEmptyCatalog() {
    TestFolder folder;
    // A working catalog from an earlier load must be replaced, not kept.
    folder.write("temp.dat", station("Old", "1", "x"));
    QStringList shown;
    const LoadResult result = loadPlaylist(Filter{}, [&](const QString& t) { shown << t; });
    QCOMPARE(shown, QStringList{"Error: radiolist.dat is missing!"});
    QVERIFY(result.rows.isEmpty());
    QVERIFY(folder.exists("temp.dat"));
    // temp.dat still exists but is now empty. Only the radiolist message is shown; the missing
    // radiouser.dat produces no message.
    QCOMPARE(folder.read("temp.dat"), QByteArray());
}

// Each row turns one station file into something that cannot be read as a station file: a
// directory, a named pipe, or a 65 MiB file that the test expects to be refused.
void CatalogLoadingTest::loadPlaylist_unreadableStationFileStopsBeforeWriting_data() {
    QTest::addColumn<QString>("broken");
    QTest::addColumn<QString>("kind");
    QTest::newRow("radiolist is a folder") << "radiolist.dat"
                                           << "folder";
    QTest::newRow("radiouser is a folder") << "radiouser.dat"
                                           << "folder";
    QTest::newRow("radiolist is a pipe") << "radiolist.dat"
                                         << "pipe";
    QTest::newRow("radiouser is too large") << "radiouser.dat"
                                            << "huge";
}

void CatalogLoadingTest::loadPlaylist_unreadableStationFileStopsBeforeWriting() {
    QFETCH(QString, broken);
    QFETCH(QString, kind);
    TestFolder folder;
    const QByteArray oldCatalog = station("Old", "1", "x");
    folder.write("temp.dat", oldCatalog);
    // The other station file is written normally, so only the broken one can raise the error.
    for (const char* name : {"radiolist.dat", "radiouser.dat"}) {
        if (broken != name)
            folder.write(name, station("Fine", "1", "x"));
    }
    if (kind == "pipe") {
        // A FIFO with no writer. loadPlaylist is expected to raise FileReadError for it, just as
        // for the other kinds.
        QCOMPARE(::mkfifo(QFile::encodeName(folder.file(broken)).constData(), 0600), 0);
    } else if (kind == "huge") {
        QFile huge(folder.file(broken)); // sparse: costs no disk space
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(65LL * 1024 * 1024));
    } else {
        QVERIFY(QDir(folder.path()).mkdir(broken));
    }
    try {
        loadPlaylist(Filter{}, ignore);
        // Reaching this line means no exception was raised, which fails the test.
        QFAIL("no FileReadError");
    } catch (const FileReadError& e) {
        // The error carries the full path of the broken file, and its message contains the file
        // name.
        QCOMPARE(e.path(), folder.file(broken));
        QVERIFY(e.message().contains(broken));
    }
    // The old temp.dat is untouched, because both station files are read before anything is
    // written to the working catalog.
    QCOMPARE(folder.read("temp.dat"), oldCatalog);
}

void CatalogLoadingTest::loadPlaylist_missingMessageComesBeforeTheReadError() {
    TestFolder folder;
    // radiouser.dat is a directory, and radiolist.dat is absent.
    QVERIFY(QDir(folder.path()).mkdir("radiouser.dat"));
    QStringList shown;
    QVERIFY_THROWS_EXCEPTION(FileReadError,
                             loadPlaylist(Filter{}, [&](const QString& t) { shown << t; }));
    // The missing-file message is shown before the read error is thrown.
    QCOMPARE(shown, QStringList{"Error: radiolist.dat is missing!"});
    // The load stops before creating any working catalog.
    QVERIFY(!folder.exists("temp.dat"));
}

void CatalogLoadingTest::loadPlaylist_unwritableWorkingCatalogLosesNothing() {
    TestFolder folder;
    const QByteArray radiolist = station("Alpha", "1", "x") + station("Beta", "2", "y");
    folder.write("radiolist.dat", radiolist);
    // Writing a file inside temp.dat makes temp.dat a directory, so the working catalog cannot be
    // written there.
    folder.write("temp.dat/keep.txt", "still here");
    try {
        loadPlaylist(Filter{}, ignore);
        QFAIL("no IniWriteError");
    } catch (const IniWriteError& e) {
        QCOMPARE(e.path(), folder.file("temp.dat"));
        // The message names the working catalog's path.
        QCOMPARE(e.message(), "Unable to write to " + folder.file("temp.dat"));
    }
    // The directory's contents and the source file stay exactly as they were.
    QCOMPARE(folder.read("temp.dat/keep.txt"), QByteArray("still here"));
    QCOMPARE(folder.read("radiolist.dat"), radiolist);
    // No half-written temporary file is left behind.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"radiolist.dat"});
}

void CatalogLoadingTest::loadFavorites_singleFavoriteShowsFavoritesValues() {
    TestFolder folder;
    folder.write("temp.dat", station("Fav", "320", "Metal"));
    folder.write("favorites.dat", station("Fav", "128", "Jazz"));
    // Favorite rows take their values from favorites.dat alone. temp.dat holds the same name with
    // 320 and Metal, yet the row shows 128 and Jazz.
    const QVector<StationRow> expected{{"Fav", "128", "Jazz"}};
    QCOMPARE(loadFavorites(Filter{}, ignore).rows, expected);
}

void CatalogLoadingTest::loadFavorites_takesValuesFromFavoritesEvenWhenCatalogLacksOrDiffers() {
    TestFolder folder;
    folder.write("radiolist.dat", station("In Catalog", "320", "Metal"));
    // This load creates a working catalog that holds In Catalog with its radiolist values.
    loadPlaylist(Filter{}, ignore);
    folder.write("favorites.dat",
                 station("Not In Catalog", "64", "Talk") + station("In Catalog", "128", "Jazz"));
    const QVector<StationRow> expected{{"In Catalog", "128", "Jazz"},
                                       {"Not In Catalog", "64", "Talk"}};
    // Both stations take their values from favorites.dat, and the rows are sorted, so In Catalog
    // comes first although it is written second.
    QCOMPARE(loadFavorites(Filter{}, ignore).rows, expected);
}

void CatalogLoadingTest::loadFavorites_missingFileIsReportedAndListsNothing() {
    TestFolder folder;
    folder.write("radiolist.dat", station("A", "1", "x") + station("B", "1", "x"));
    loadPlaylist(Filter{}, ignore);
    MessageRecorder recorder;
    // Without favorites.dat, the default notifier shows the message and nothing is listed, even
    // though the working catalog has two stations.
    QVERIFY(loadFavorites(Filter{}).rows.isEmpty());
    QCOMPARE(recorder.texts(), QStringList{"You dont have favorite radio stations!"});
}

void CatalogLoadingTest::loadFavorites_filtersOnFavoritesValuesAndLeavesWorkingCatalogAlone() {
    TestFolder folder;
    folder.write("favorites.dat", station("One", "1", "Jazz", "German") +
                                      station("Two", "2", "Rock", "German") +
                                      station("Three", "3", "Jazz", "English"));
    QCOMPARE(names(loadFavorites(Filter::fromBoxTexts("German", "Jazz"), ignore).rows),
             QStringList{"One"});
    QCOMPARE(names(loadFavorites(Filter::fromBoxTexts("All", "Jazz"), ignore).rows),
             QStringList({"One", "Three"}));
    // loadFavorites reads favorites.dat only, so no working catalog is created.
    QVERIFY(!folder.exists("temp.dat"));
}

void CatalogLoadingTest::loadFavorites_folderInPlaceOfFileRaisesReadError() {
    TestFolder folder;
    QVERIFY(QDir(folder.path()).mkdir("favorites.dat"));
    QStringList shown;
    QVERIFY_THROWS_EXCEPTION(FileReadError,
                             loadFavorites(Filter{}, [&](const QString& t) { shown << t; }));
    // Unlike the missing-file case, a folder in place of favorites.dat shows no message and raises
    // FileReadError instead.
    QVERIFY(shown.isEmpty());
}

void CatalogLoadingTest::sortAndDropRepeats_keepsFirstOfGroupAndReadsValuesByName() {
    LocaleGuard guard("en_US");
    const IniDocument lookup = IniDocument::fromText(
        QString::fromUtf8(station("rock fm", "128", "Rock") + station("Alpha", "64", "Pop")));
    // A single row is left as it is, values included.
    const QVector<StationRow> single{{"Alpha", "1", "stale"}};
    QCOMPARE(sortAndDropRepeats(single, lookup), single);
    const QVector<StationRow> rows{
        {"ROCK FM", "", ""}, {"Alpha", "", ""}, {"Rock FM", "", ""}, {"Gone", "9", "x"}};
    const QVector<StationRow> expected{
        {"Alpha", "64", "Pop"}, {"Gone", "", ""}, {"ROCK FM", "128", "Rock"}};
    QCOMPARE(sortAndDropRepeats(rows, lookup), expected);
}

void CatalogLoadingTest::collatedDistinctOrder_isTheCollatorsOrder_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("withSurrogates");
    QTest::addColumn<bool>("quickPathHolds"); // whether the table must vouch for its order
    // The table path must give an answer for en_US and de_DE. For the locales with quickPathHolds
    // false it may decline by returning nothing.
    QTest::newRow("en_US") << "en_US" << false << true;
    QTest::newRow("de_DE") << "de_DE" << false << true;
    QTest::newRow("en_US, names beyond the basic plane") << "en_US" << true << true;
    QTest::newRow("sv_SE: letters after z") << "sv_SE" << false << false;
    QTest::newRow("da_DK: aa is one letter") << "da_DK" << false << false;
    QTest::newRow("cs_CZ: ch is one letter") << "cs_CZ" << false << false;
    QTest::newRow("tr_TR: dotless i") << "tr_TR" << true << false;
    QTest::newRow("fr_CA: accents from the end") << "fr_CA" << false << false;
}

void CatalogLoadingTest::collatedDistinctOrder_isTheCollatorsOrder() {
    QFETCH(QString, locale);
    QFETCH(bool, withSurrogates);
    QFETCH(bool, quickPathHolds);
    // The names mix case variants, accents, combining marks, a soft hyphen, letter pairs that some
    // locales treat as one letter, digits inside text, and punctuation.
    QStringList names{
        "Café",     "cafe",    "CAFE",     "Cafe",      "café",     "cafè",    "Äther",
        "Ather",    "ather",   "Zebra",    "Żar",       "Zar",      "Čas",     "Cas",
        "Chata",    "Hrad",    "Ch",       "Aalborg",   "Ånd",      "And",     "Ärzte",
        "Öl",       "Oz",      "Istanbul", "ıstanbul",  "İzmir",    "izmir",   "Radio 1",
        "Radio 10", "Radio 2", "Radio-1",  "Radio.1",   "radio  1", "",        "\u00AD",
        "a\u0301b", "áb",      "ab",       "ß",         "ss",       "Straße",  "Strasse",
        "ω",        "Ω",       "日本",     "Ñandú",     "nandu",    "ǘber",    "über",
        "Über",     "uber",    "!",        "#1",        "(Rock)",   "[x]",     "côte",
        "coté",     "cote",    "côté",     "Rock FM",   "ROCK FM",  "rock fm", "Œuvre",
        "Oeuvre",   "Æble",    "Aeble",    "Jazz\tBar", "Jazz Bar"};
    if (withSurrogates)
        names << "Radio 𝄞"
              << "RADIO 𝄞"
              << "Radio 🎵";
    QCollator collator{QLocale(locale)};
    // Case-insensitive, so variants such as Rock FM and ROCK FM compare equal and only the first
    // survives.
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // What a stable sort by the collator's sort keys keeps: the first of
    // each run of equal keys.
    auto reference = [&] {
        std::vector<QCollatorSortKey> keys;
        for (const QString& name : names)
            keys.push_back(collator.sortKey(name));
        // Positions into names are sorted instead of the names themselves, so the result lists
        // input positions.
        std::vector<qsizetype> order(size_t(names.size()));
        std::iota(order.begin(), order.end(), 0);
        // stable_sort keeps equal keys in input order, so the first of each run of equal keys is
        // its earliest occurrence.
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return keys[a].compare(keys[b]) < 0; });
        std::vector<qsizetype> kept;
        for (size_t i = 0; i < order.size(); ++i) {
            // A key equal to the one before it in sorted order marks a repeat, which is dropped.
            if (i == 0 || keys[order[i]].compare(keys[order[i - 1]]) != 0)
                kept.push_back(order[i]);
        }
        return kept;
    };
    // In several orders of the input, so case variants come first or last.
    for (int shuffle = 0; shuffle < 4; ++shuffle) {
        // The views are rebuilt on each pass because names is reordered at the end of the loop.
        const std::vector<QStringView> views(names.begin(), names.end());
        const std::vector<qsizetype> expected = reference();
        QCOMPARE(collatedDistinctOrder(views, collator), expected);
        const auto quick = tableCollatedDistinctOrder(views, collator);
        // The table path may return nothing only where quickPathHolds is false. Whenever it does
        // answer, its order must match the collator's.
        QVERIFY(quick || !quickPathHolds);
        if (quick)
            QCOMPARE(*quick, expected);
        std::reverse(names.begin(), names.end());
        // Reversing and then rotating by 0, 7 and 14 gives new orders, so a different member of
        // each case group comes first.
        std::rotate(names.begin(), names.begin() + shuffle * 7, names.end());
    }
}

void CatalogLoadingTest::readFilterLists_needsBothFiles() {
    TestFolder folder;
    // language.dat has a byte-order mark and CRLF endings, while genre.dat does not exist yet.
    folder.write("settings/language.dat", "\xEF\xBB\xBF"
                                          "English\r\nGerman\r\n");
    // With only one of the two lists present, readFilterLists returns nothing.
    QVERIFY(!readFilterLists());
    folder.write("settings/genre.dat", "Jazz\nRock");
    const auto lists = readFilterLists();
    QVERIFY(lists);
    // The byte-order mark and the line endings are dropped, and genre.dat needs no final line
    // break.
    QCOMPARE(lists->first, QStringList({"English", "German"}));
    QCOMPARE(lists->second, QStringList({"Jazz", "Rock"}));
    QFile::remove(folder.file("settings/genre.dat"));
    // A directory in place of genre.dat makes the read throw instead of returning nothing.
    QVERIFY(QDir(folder.path()).mkpath("settings/genre.dat"));
    QVERIFY_THROWS_EXCEPTION(FileReadError, readFilterLists());
}

void CatalogLoadingTest::readStationLink_looksUpWorkingCatalogByName() {
    TestFolder folder;
    // With no temp.dat yet, any name gives an empty link.
    QCOMPARE(readStationLink("Anything"), StationLink{});
    folder.write("temp.dat", station("Rock FM", "1", "x"));
    // The name is matched regardless of ASCII case.
    const StationLink link = readStationLink("ROCK fm");
    QCOMPARE(link.streaming, QString("http://rock-fm.example/live"));
    QCOMPARE(link.website, QString("http://rock-fm.example"));
    // A prefix of a section name does not match.
    QCOMPARE(readStationLink("Rock"), StationLink{});
    // Letter case is ignored beyond ASCII too; characters outside the basic
    // plane are matched as they are.
    folder.write("temp.dat", "[ÄTHER Ωmega]\nstreaming=http://aether\n"
                             "[Radio \xF0\x9F\x8E\xB5]\nstreaming=http://note\n");
    QCOMPARE(readStationLink(QString::fromUtf8("äther ωMEGA")).streaming, QString("http://aether"));
    QCOMPARE(readStationLink(QString::fromUtf8("RADIO \xF0\x9F\x8E\xB5")).streaming,
             QString("http://note"));
    // The last byte differs from the section's character, so the name does not match and the link
    // is empty.
    QCOMPARE(readStationLink(QString::fromUtf8("Radio \xF0\x9F\x8E\xB6")), StationLink{});
}

// QTEST_GUILESS_MAIN runs every test slot under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(CatalogLoadingTest)
#include "test_catalog_loading.moc"
