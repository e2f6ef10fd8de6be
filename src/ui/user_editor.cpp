#include "ui/user_editor.h"

#include <array>
#include <type_traits>
#include <vector>

#include "door/control_codes.h"
#include "door/status_line.h"
#include "door/system_files.h"
#include "platform/keyboard.h"
#include "platform/text.h"
#include "ui/packed_screen.h"

namespace lantra::ui {

using door::UserRecord;
namespace fk = fieldkey;

// The copy the editor works on: the caller's record and minutes left.
struct UserEditor::Working {
    UserRecord user;
    uint16_t timeLeft = 0;
    // The record is compared through its ByteImage base, as one image, so a newly added field
    // needs no extra test here. run uses the result to decide whether to ask about saving.
    bool operator==(const Working& other) const {
        return static_cast<const platform::ByteImage<1016>&>(user) == other.user && timeLeft == other.timeLeft;
    }
};

namespace {

using Working = UserEditor::Working;

constexpr uint8_t kGrey = 0x07, kYellowOnBlue = 0x1E, kBlackOnGrey = 0x70;

enum class Kind { Text, Password, Word, Long, Byte, FlagSet, Sex, DateFormat, DatePart, FlagsWindow, Char };

// One field of the form: where it is, how it is edited, what it holds.
struct FieldSpec {
    uint8_t col = 0, row = 0;
    Kind kind = Kind::Text;
    int width = 0;  // texts: the longest text; dates: the whole date
    int32_t min = 0, max = 0;
    // Plain function pointers, filled in pairs to suit kind: text and setText for Text and
    // DatePart, number and setNumber for the kinds with a numeric value. They are called without a
    // null test, so kind and pair have to match. Password and FlagsWindow use neither.
    std::string (*text)(const Working&) = nullptr;
    void (*setText)(Working&, std::string_view) = nullptr;
    int32_t (*number)(const Working&) = nullptr;
    void (*setNumber)(Working&, int32_t) = nullptr;
    int part = 0;                    // dates: 1..3
    std::string_view blank;          // dates: a missing date
};

// Get and Set are template arguments rather than captures, because only a lambda that captures
// nothing converts to a function pointer.
template <auto Get, auto Set>
FieldSpec textField(uint8_t col, uint8_t row, Kind kind, int width) {
    FieldSpec f;
    f.col = col, f.row = row, f.kind = kind, f.width = width;
    f.text = [](const Working& w) { return (w.user.*Get)(); };
    f.setText = [](Working& w, std::string_view s) { (w.user.*Set)(s); };
    return f;
}

// The number travels as int32_t and is cast back to the getter's own type, so the range passed
// here has to fit that type. Sex, DateFormat and Char leave min and max at 0, since they are not
// edited as numbers and not range-checked.
template <auto Get, auto Set>
FieldSpec numberField(uint8_t col, uint8_t row, Kind kind, int32_t min = 0, int32_t max = 0) {
    FieldSpec f;
    f.col = col, f.row = row, f.kind = kind, f.min = min, f.max = max;
    f.number = [](const Working& w) { return static_cast<int32_t>((w.user.*Get)()); };
    f.setNumber = [](Working& w, int32_t v) {
        using T = std::decay_t<decltype((w.user.*Get)())>;
        (w.user.*Set)(static_cast<T>(v));
    };
    return f;
}

template <int Set>
FieldSpec flagSetField(uint8_t row) {
    FieldSpec f;
    f.col = 13, f.row = row, f.kind = Kind::FlagSet;
    f.number = [](const Working& w) { return static_cast<int32_t>(w.user.flags(Set)); };
    f.setNumber = [](Working& w, int32_t v) { w.user.setFlags(Set, static_cast<uint8_t>(v)); };
    return f;
}

// The parts of one date become separate fields that share column, row and text; editDatePart moves
// right to the part itself. The length of blank gives the width, 8 for a date and 5 for a time.
template <auto Get, auto Set>
FieldSpec datePart(uint8_t row, int part, std::string_view blank = "00-00-00") {
    FieldSpec f = textField<Get, Set>(41, row, Kind::DatePart, static_cast<int>(blank.size()));
    f.part = part;
    f.blank = blank;
    return f;
}

FieldSpec keyOnly(uint8_t col, uint8_t row, Kind kind) {
    FieldSpec f;
    f.col = col, f.row = row, f.kind = kind;
    return f;
}

// Seven digits keep a field at column 72 clear of the frame at column 80: it ends at 78.
constexpr int32_t kLongMax = 9999999, kWordMax = 65535, kByteMax = 255;

// The form's fields in the order Tab moves through them.
const std::vector<FieldSpec>& mainFields() {
    using U = UserRecord;
    // Built once, on the first call. fieldIndex_ counts these entries from 1 and run returns to
    // entry 41 by number, so adding, removing or moving an entry can mean adjusting that number
    // and kMainFields.
    static const std::vector<FieldSpec> fields = [] {
        std::vector<FieldSpec> f;
        f.push_back(textField<&U::name, &U::setName>(13, 2, Kind::Text, 35));
        f.push_back(textField<&U::handle, &U::setHandle>(13, 3, Kind::Text, 35));
        f.push_back(textField<&U::location, &U::setLocation>(13, 4, Kind::Text, 25));
        f.push_back(keyOnly(13, 5, Kind::Password));
        f.push_back(numberField<&U::security, &U::setSecurity>(13, 6, Kind::Word, 0, kWordMax));
        f.push_back(textField<&U::voicePhone, &U::setVoicePhone>(13, 7, Kind::Text, 15));
        f.push_back(textField<&U::dataPhone, &U::setDataPhone>(13, 8, Kind::Text, 15));
        f.push_back(flagSetField<0>(9));
        f.push_back(flagSetField<1>(10));
        f.push_back(flagSetField<2>(11));
        f.push_back(flagSetField<3>(12));
        f.push_back(numberField<&U::credit, &U::setCredit>(13, 13, Kind::Long, 0, kLongMax));
        f.push_back(numberField<&U::pending, &U::setPending>(13, 14, Kind::Long, 0, kLongMax));
        f.push_back(numberField<&U::group, &U::setGroup>(13, 15, Kind::Word, 0, kWordMax));
        f.push_back(numberField<&U::sex, &U::setSex>(13, 16, Kind::Sex));
        f.push_back(textField<&U::forwardTo, &U::setForwardTo>(11, 18, Kind::Text, 35));
        f.push_back(textField<&U::address1, &U::setAddress1>(11, 19, Kind::Text, 50));
        f.push_back(textField<&U::address2, &U::setAddress2>(11, 20, Kind::Text, 50));
        f.push_back(textField<&U::address3, &U::setAddress3>(11, 21, Kind::Text, 50));
        f.push_back(textField<&U::comment, &U::setComment>(11, 22, Kind::Text, 66));
        for (int part : {1, 2}) f.push_back(datePart<&U::lastTime, &U::setLastTime>(6, part, "00:00"));
        for (int part : {1, 2, 3}) f.push_back(datePart<&U::lastDate, &U::setLastDate>(7, part));
        for (int part : {1, 2, 3}) f.push_back(datePart<&U::firstDate, &U::setFirstDate>(8, part));
        for (int part : {1, 2, 3})
            f.push_back(datePart<&U::subscriptionDate, &U::setSubscriptionDate>(9, part));
        for (int part : {1, 2, 3}) f.push_back(datePart<&U::birthDate, &U::setBirthDate>(10, part));
        // The minutes left live in Working, not in UserRecord, so the member pointer templates
        // cannot reach them and the accessors are written out.
        FieldSpec timeLeft;
        timeLeft.col = 44, timeLeft.row = 11, timeLeft.kind = Kind::Word, timeLeft.max = kWordMax;
        timeLeft.number = [](const Working& w) { return static_cast<int32_t>(w.timeLeft); };
        timeLeft.setNumber = [](Working& w, int32_t v) { w.timeLeft = static_cast<uint16_t>(v); };
        f.push_back(timeLeft);
        f.push_back(numberField<&U::screenLength, &U::setScreenLength>(44, 12, Kind::Word, 10, 66));
        f.push_back(numberField<&U::lastPasswordChange, &U::setLastPasswordChange>(44, 13, Kind::Byte, 0, kByteMax));
        f.push_back(numberField<&U::lastDobCheck, &U::setLastDobCheck>(44, 14, Kind::Byte, 0, kByteMax));
        f.push_back(numberField<&U::dateFormat, &U::setDateFormat>(44, 15, Kind::DateFormat));
        f.push_back(keyOnly(72, 2, Kind::FlagsWindow));
        f.push_back(numberField<&U::uploads, &U::setUploads>(72, 3, Kind::Long, 0, kLongMax));
        f.push_back(numberField<&U::downloads, &U::setDownloads>(72, 4, Kind::Long, 0, kLongMax));
        f.push_back(numberField<&U::uploadsK, &U::setUploadsK>(72, 5, Kind::Long, 0, kLongMax));
        f.push_back(numberField<&U::downloadsK, &U::setDownloadsK>(72, 6, Kind::Long, 0, kLongMax));
        f.push_back(numberField<&U::todayK, &U::setTodayK>(72, 7, Kind::Long, 0, kLongMax));
        f.push_back(numberField<&U::msgsPosted, &U::setMsgsPosted>(72, 8, Kind::Word, 0, kWordMax));
        f.push_back(numberField<&U::highRead, &U::setHighRead>(72, 9, Kind::Long, 0, kLongMax));
        f.push_back(numberField<&U::timesCalled, &U::setTimesCalled>(72, 10, Kind::Long, 0, kLongMax));
        f.push_back(numberField<&U::msgArea, &U::setMsgArea>(72, 11, Kind::Word, 0, kWordMax));
        f.push_back(numberField<&U::fileArea, &U::setFileArea>(72, 12, Kind::Word, 0, kWordMax));
        f.push_back(numberField<&U::fileGroup, &U::setFileGroup>(72, 13, Kind::Word, 0, kWordMax));
        f.push_back(numberField<&U::msgGroup, &U::setMsgGroup>(72, 14, Kind::Word, 0, kWordMax));
        f.push_back(numberField<&U::defaultProtocol, &U::setDefaultProtocol>(72, 15, Kind::Char));
        f.push_back(numberField<&U::language, &U::setLanguage>(72, 16, Kind::Byte, 0, kByteMax));
        return f;
    }();
    return fields;
}

// The flags window: one attribute bit a row, rows 3..18.
struct FlagSpec {
    const char* label;
    bool second;  // in Attribute2, else Attribute
    int bit;
};
// The position in this table is also the row: entry 0 stands on row 3 and entry 15 on row 18. The
// order follows the window, not the bits, which is why each entry names its byte and bit.
constexpr std::array<FlagSpec, 16> kFlags{{{"Deleted", false, 0},         {"Clear screen", false, 1},
                                           {"Page pausing", false, 2},    {"ANSI graphics", false, 3},
                                           {"AVATAR graphics", true, 1},  {"No-kill", false, 4},
                                           {"Xfer priority", false, 5},   {"Full screen editor", false, 6},
                                           {"Quiet mode", false, 7},      {"Hot-keys", true, 0},
                                           {"Full screen viewer", true, 2}, {"Hidden", true, 3},
                                           {"Page priority", true, 4},    {"No new echomail", true, 5},
                                           {"Guest", true, 6},            {"Post bill", true, 7}}};
constexpr int kFlagsLeft = 51, kFlagsTop = 2, kFlagsRight = 76, kFlagsBottom = 19;
constexpr int kFlagColon = 72, kFlagValue = 74;

uint8_t flagByte(const Working& w, const FlagSpec& f) { return f.second ? w.user.attribute2() : w.user.attribute(); }
void setFlagByte(Working& w, const FlagSpec& f, uint8_t v) {
    if (f.second) {
        w.user.setAttribute2(v);
    } else {
        w.user.setAttribute(v);
    }
}

// All three texts are 7 long, as fieldWidth says, so a shorter word wipes out a longer one when
// the value is stepped.
std::string sexText(uint8_t v) { return v == 1 ? "Male   " : v == 2 ? "Female " : "Unknown"; }
uint8_t nextSex(uint8_t v) { return v >= 2 ? 0 : static_cast<uint8_t>(v + 1); }
// A value outside 1 to 4 gives an empty text; the form then keeps its fill characters, and the
// first blank typed steps to format 1.
std::string dateFormatText(uint8_t v) {
    static constexpr std::array<const char*, 4> kNames{"DD-MM-YY ", "MM-DD-YY ", "YY-MM-DD ", "DD-Mmm-YY"};
    return v >= 1 && v <= 4 ? kNames[v - 1] : "";
}
uint8_t nextDateFormat(uint8_t v) { return v >= 4 ? 1 : static_cast<uint8_t>(v + 1); }

// Has to count like digitsOf in form_fields.cpp: fieldWidth paints this many fill cells and
// editField opens a field of that many.
int digitsOf(int32_t max) { return static_cast<int>(platform::intToStr(max).size()); }

// How many cells a field's value takes on the form.
int fieldWidth(const FieldSpec& f) {
    // A date part reports the width of the whole date, because the form draws the date as one
    // piece. The two kinds that only wait for a key take no cells.
    switch (f.kind) {
    case Kind::Text:
    case Kind::DatePart: return f.width;
    case Kind::Word:
    case Kind::Long:
    case Kind::Byte: return digitsOf(f.max);
    case Kind::FlagSet: return 8;
    case Kind::Sex: return 7;
    case Kind::DateFormat: return 9;
    case Kind::Char: return 1;
    case Kind::Password:
    case Kind::FlagsWindow: return 0;
    }
    return 0;
}

struct Label {
    uint8_t col, row;
    const char* text;
};
// Labels are placed by hand and have to end before their field: "Name :" covers columns 6 to 11
// and its value starts at 13.
constexpr Label kLabels[] = {
    {6, 2, "Name :"},           {64, 2, "Flags"},
    {4, 3, "Handle :"},         {62, 3, "Uploads :"},
    {2, 4, "Location :"},       {62, 4, "Dnloads :"},
    {2, 5, "Password : Not visible"}, {62, 5, "UploadK :"},
    {2, 6, "Security :"},       {29, 6, "Last time :"},       {62, 6, "DnloadK :"},
    {5, 7, "Home# :"},          {29, 7, "Last date :"},       {63, 7, "TodayK :"},
    {5, 8, "Data# :"},          {30, 8, "1st date :"},        {54, 8, "Messages posted :"},
    {3, 9, "A flags :"},        {30, 9, "Sub date :"},        {56, 9, "High msg read :"},
    {3, 10, "B flags :"},       {29, 10, "Birthdate :"},      {54, 10, "Number of calls :"},
    {3, 11, "C flags :"},       {27, 11, "Time remaining :"}, {56, 11, "Last msg area :"},
    {3, 12, "D flags :"},       {28, 12, "Screen length :"},  {55, 12, "Last file area :"},
    {4, 13, "Credit :"},        {26, 13, "Last pwd change :"}, {54, 13, "Last file group :"},
    {3, 14, "Pending :"},       {27, 14, "Last DOB check :"}, {55, 14, "Last msg group :"},
    {5, 15, "Group :"},         {30, 15, "Date format :"},    {61, 15, "Protocol :"},
    {7, 16, "Sex :"},           {61, 16, "Language :"},
    {3, 18, "Fwd   :"},
    {3, 19, "Addr1 :"},         {3, 20, "Addr2 :"},           {3, 21, "Addr3 :"},
    {3, 22, "Comnt :"},
};

std::vector<uint8_t> packMainScreen() {
    Picture p(80, 25, kGrey);
    p.frame(1, 1, 80, 25, Picture::Frame::DoubleAcross, kGrey);
    p.text(71, 1, "Edit user", kGrey);
    for (const Label& l : kLabels) p.text(l.col, l.row, l.text, kGrey);
    for (const FieldSpec& f : mainFields()) {
        // Part 1 already paints the cells of the whole date.
        if (f.kind == Kind::DatePart && f.part > 1) continue;
        p.repeat(f.col, f.row, fieldWidth(f), f.kind == Kind::FlagSet ? '-' : kFieldFill, kGrey);
    }
    p.repeat(2, 24, 78, ' ', kYellowOnBlue);
    p.text(9, 24, "(TAB) Next field", kYellowOnBlue);
    p.text(31, 24, "(SHIFT-TAB) Previous field", kYellowOnBlue);
    p.text(63, 24, "(ESC) Exit", kYellowOnBlue);
    return p.pack();
}

std::vector<uint8_t> packFlagsWindow() {
    Picture p(kFlagsRight - kFlagsLeft + 1, kFlagsBottom - kFlagsTop + 1, kGrey);
    p.frame(1, 1, p.width(), p.height(), Picture::Frame::Single, kGrey);
    p.text(3, 1, " Edit flags ", kGrey);
    for (size_t i = 0; i < kFlags.size(); ++i) {
        const std::string label = std::string(kFlags[i].label) + " :";
        // Right-aligns the labels on one colon: "Deleted :" has 9 characters, starts at picture
        // column 14 and ends at 22, which is screen column 72. Picture row 1 is the frame, so flag
        // i lands on picture row i + 2.
        p.text(kFlagColon - kFlagsLeft + 2 - static_cast<int>(label.size()), static_cast<int>(i) + 2, label, kGrey);
    }
    return p.pack();
}

constexpr int kPasswordLeft = 11, kPasswordTop = 3, kPasswordWidth = 33, kPasswordHeight = 5;
constexpr int kSaveLeft = 25, kSaveTop = 9, kSaveWidth = 31, kSaveHeight = 5;

std::vector<uint8_t> packPasswordBox() {
    Picture p(kPasswordWidth, kPasswordHeight, kGrey);
    p.frame(1, 1, kPasswordWidth, kPasswordHeight, Picture::Frame::Single, kGrey);
    p.text(3, 1, " Password ", kGrey);
    p.text(3, 3, "Enter new password? (y,N) ", kYellowOnBlue);
    // The prompt fills picture columns 3 to 28 and the answer cell is 29; passwordField puts the
    // cursor there with kPasswordLeft + 28, so the two have to change together.
    p.repeat(29, 3, 1, kFieldFill, kYellowOnBlue);
    return p.pack();
}

std::vector<uint8_t> packSaveBox() {
    Picture p(kSaveWidth, kSaveHeight, kBlackOnGrey);
    p.frame(2, 1, kSaveWidth - 1, kSaveHeight, Picture::Frame::Single, kBlackOnGrey);
    p.text(5, 3, "Save changes (Y/n) ? ", kBlackOnGrey);
    p.repeat(26, 3, 1, kFieldFill, kBlackOnGrey);
    return p.pack();
}

// Reads keys until one of keys (upper case); extended keys do not count.
uint8_t readChoice(term::Input& input, std::string_view keys) {
    for (;;) {
        const uint8_t key = input.readPcKey().ch;
        if (key == 0) continue;
        const char upper = platform::upCaseChar(static_cast<char>(key));
        if (keys.find(upper) != std::string_view::npos) return static_cast<uint8_t>(upper);
    }
}

bool movesOn(uint8_t code) {
    // Y and N count as moving on, so answering one flag leads straight to the next. A code in
    // neither this list nor movesBack's, such as a line feed, makes run open the same field again.
    return code == fk::kDown || code == fk::kRightAtEnd || code == fk::kFull || code == fk::kTab ||
           code == fk::kEnter || code == 'Y' || code == 'N';
}
bool movesBack(uint8_t code) { return code == fk::kUp || code == fk::kShiftTab || code == fk::kLeftAtStart; }

}  // namespace

namespace editor_screens {
std::span<const uint8_t> mainScreen() {
    // Packed on first use and kept for the life of the program, so the span stays valid. The three
    // images below work the same way.
    static const std::vector<uint8_t> image = packMainScreen();
    return image;
}
std::span<const uint8_t> flagsWindow() {
    static const std::vector<uint8_t> image = packFlagsWindow();
    return image;
}
std::span<const uint8_t> passwordBox() {
    static const std::vector<uint8_t> image = packPasswordBox();
    return image;
}
std::span<const uint8_t> saveBox() {
    static const std::vector<uint8_t> image = packSaveBox();
    return image;
}
}  // namespace editor_screens

void UserEditor::bindHotKey() {
    keys_.bind(platform::scan::AltE, [this] {
        if (!open_) run();
    });
}

void UserEditor::showValues(const Working& w) {
    auto& out = term_.out;
    fields_.normalColours();
    for (const FieldSpec& f : mainFields()) {
        std::string shown;
        switch (f.kind) {
        case Kind::Text: shown = shownText(f.text(w)); break;
        case Kind::DatePart:
            if (f.part == 1) shown = shownText(f.text(w));
            break;
        case Kind::Word:
        case Kind::Long:
        case Kind::Byte: shown = platform::intToStr(f.number(w)); break;
        case Kind::FlagSet: shown = door::flagString(static_cast<uint8_t>(f.number(w))); break;
        case Kind::Sex: shown = sexText(static_cast<uint8_t>(f.number(w))); break;
        case Kind::DateFormat: shown = dateFormatText(static_cast<uint8_t>(f.number(w))); break;
        case Kind::Char:
            if (static_cast<uint8_t>(f.number(w)) >= ' ') shown = std::string(1, static_cast<char>(f.number(w)));
            break;
        case Kind::Password:
        case Kind::FlagsWindow: break;
        }
        if (shown.empty()) continue;
        out.gotoXY(f.col, f.row);
        out.write(shown.substr(0, static_cast<size_t>(fieldWidth(f))));
    }
}

void UserEditor::runField(Working& w) {
    if (fieldIndex_ >= kFirstFlag) {
        const FlagSpec& flag = kFlags[static_cast<size_t>(fieldIndex_ - kFirstFlag)];
        uint8_t value = flagByte(w, flag);
        // editYesNo changes one bit of value and the whole byte is stored again, so the other
        // seven flags in it survive.
        fields_.editYesNo(kFlagValue, kFlagsTop + 1 + fieldIndex_ - kFirstFlag, value, flag.bit);
        setFlagByte(w, flag, value);
        return;
    }
    const FieldSpec& f = mainFields()[static_cast<size_t>(fieldIndex_ - 1)];
    switch (f.kind) {
    case Kind::Text: {
        std::string text = f.text(w);
        const std::string before = text;
        fields_.editText(f.col, f.row, text, f.width);
        // An untouched text goes back as it came, length byte and all.
        if (text != before) f.setText(w, text);
        break;
    }
    case Kind::DatePart: {
        std::string date = f.text(w);
        const std::string before = date;
        fields_.editDatePart(f.col, f.row, date, f.part, f.blank);
        if (date != before) f.setText(w, date);
        break;
    }
    case Kind::Word:
    case Kind::Long:
    case Kind::Byte: {
        int32_t value = f.number(w);
        fields_.editLong(f.col, f.row, value, f.min, f.max);
        f.setNumber(w, value);
        break;
    }
    case Kind::FlagSet: {
        auto flags = static_cast<uint8_t>(f.number(w));
        fields_.editFlagSet(f.col, f.row, flags);
        f.setNumber(w, flags);
        break;
    }
    case Kind::Sex:
    case Kind::DateFormat: {
        auto value = static_cast<uint8_t>(f.number(w));
        const bool sex = f.kind == Kind::Sex;
        fields_.choiceField(f.col, f.row, value, sex ? sexText : dateFormatText, sex ? nextSex : nextDateFormat);
        f.setNumber(w, value);
        break;
    }
    case Kind::Char: {
        auto letter = static_cast<char>(f.number(w));
        fields_.editChar(f.col, f.row, letter);
        f.setNumber(w, static_cast<uint8_t>(letter));
        break;
    }
    case Kind::Password: passwordField(w); break;
    case Kind::FlagsWindow: flagsField(w); break;
    }
}

void UserEditor::passwordField(Working& w) {
    const FieldSpec& f = mainFields()[static_cast<size_t>(fieldIndex_ - 1)];
    fields_.keyField(f.col, f.row, false, false);
    if (fields_.lastFieldKey() != fk::kEnter) return;
    auto& out = term_.out;
    const term::SavedScreen saved = out.saveScreen(kPasswordLeft, kPasswordTop, kPasswordWidth, kPasswordHeight);
    unpackScreen(out.screen(), editor_screens::passwordBox(), kPasswordLeft, kPasswordTop);
    out.gotoXY(kPasswordLeft + 28, kPasswordTop + 2);
    if (readChoice(term_.input, "\r\x1BNY") == 'Y') {
        out.gotoXY(f.col, f.row);
        fields_.editColours();
        out.write("New password : ");
        // Each new password starts empty: one typed before is not shown
        // again, and only its checksum is kept.
        std::string newPassword;
        const uint8_t end = term::editLine(term_, newPassword, 14, term::charRange(' ', 255),
                                           term::charSet("\r\x1B"), kFieldFill);
        if (end != fk::kEscape) w.user.setPasswordCrc(door::passwordChecksum(newPassword));
    }
    out.restoreScreen(saved);
    fields_.normalColours();
    fields_.setLastFieldKey(fk::kEnter);
}

void UserEditor::flagsField(const Working& w) {
    const FieldSpec& f = mainFields()[static_cast<size_t>(fieldIndex_ - 1)];
    fields_.keyField(f.col, f.row, false, false);
    if (fields_.lastFieldKey() != fk::kEnter) return;
    fieldIndex_ = kFirstFlag;
    auto& out = term_.out;
    flagsSaved_ = out.saveScreen(kFlagsLeft, kFlagsTop, kFlagsRight - kFlagsLeft + 1, kFlagsBottom - kFlagsTop + 1);
    unpackScreen(out.screen(), editor_screens::flagsWindow(), kFlagsLeft, kFlagsTop);
    for (size_t i = 0; i < kFlags.size(); ++i)
        fields_.showYesNo(kFlagValue, kFlagsTop + 1 + static_cast<int>(i), flagByte(w, kFlags[i]), kFlags[i].bit);
    fields_.setLastFieldKey(0);
}

bool UserEditor::confirmSave() {
    auto& out = term_.out;
    const term::SavedScreen saved = out.saveScreen(kSaveLeft, kSaveTop, kSaveWidth, kSaveHeight);
    unpackScreen(out.screen(), editor_screens::saveBox(), kSaveLeft, kSaveTop);
    out.gotoXY(kSaveLeft + 25, kSaveTop + 2);
    const uint8_t answer = readChoice(term_.input, "\rNY");
    out.restoreScreen(saved);
    return answer != 'N';
}

void UserEditor::run() {
    term::Terminal& t = term_;
    // Put back whatever way the editor is left, an end of the session
    // from inside it included.
    struct Settings {
        term::Terminal& t;
        door::CallerSession& session;
        bool& open;
        bool wasOpen, localOnly, statusPagesHeld, colourCodesOn, timeFrozen;
        // The arrows edit here; their hot keys come back with the rest.
        door::SysopKeys::Suspension arrows;
        bool restoreEditorKeys = true, restoreOutput = true;
        ~Settings() {
            if (restoreEditorKeys) putBackEditorKeys();
            if (restoreOutput) putBackOutput();
        }
        void putBackEditorKeys() {
            open = wasOpen;
            t.input.holdStatusPages(statusPagesHeld);
            arrows.release();
            restoreEditorKeys = false;
        }
        void putBackOutput() {
            t.setLocalOnly(localOnly);
            t.setColourCodes(colourCodesOn);
            session.setTimeFrozen(timeFrozen);
            restoreOutput = false;
        }
    } settings{t,
               session_,
               open_,
               open_,
               t.state.localOnly,
               t.input.statusPagesHeld(),
               t.state.colourCodesOn,
               session_.timeFrozen(),
               keys_.suspend({platform::scan::Up, platform::scan::Down})};
    open_ = true;
    t.setLocalOnly(true);
    t.input.holdStatusPages(true);
    t.setColourCodes(false);

    door::ExitInfoRecord& exitInfo = session_.exitInfo();
    const Working backup{exitInfo.copyUser(), exitInfo.timeLeft()};
    Working w = backup;
    session_.setTimeFrozen(true);

    auto& out = term_.out;
    const term::SavedScreen screen = out.saveScreen(1, 1, platform::CellScreen::kCols, platform::CellScreen::kRows);
    session_.showStatusLine(door::StatusLine::kHidden, false);
    unpackScreen(out.screen(), editor_screens::mainScreen(), 1, 1);
    showValues(w);

    fieldIndex_ = 1;
    for (;;) {
        runField(w);
        const uint8_t code = fields_.lastFieldKey();
        const bool inFlags = fieldIndex_ >= kFirstFlag;
        if (code == fk::kEscape) {
            if (!inFlags) break;
            out.restoreScreen(flagsSaved_);
            fieldIndex_ = 41;
        } else if (movesOn(code)) {
            fieldIndex_ = inFlags ? (fieldIndex_ == kLastFlag ? kFirstFlag : fieldIndex_ + 1)
                                  : (fieldIndex_ == kMainFields ? 1 : fieldIndex_ + 1);
        } else if (movesBack(code)) {
            fieldIndex_ = inFlags ? (fieldIndex_ == kFirstFlag ? kLastFlag : fieldIndex_ - 1)
                                  : (fieldIndex_ == 1 ? kMainFields : fieldIndex_ - 1);
        }
    }

    const bool changed = !(w == backup);
    out.restoreScreen(screen);
    settings.putBackEditorKeys();
    if (changed && confirmSave()) {
        exitInfo.setUser(w.user);
        exitInfo.setTimeLeft(w.timeLeft);
    }
    const auto user = exitInfo.user();
    if (user.security() != backup.user.security()) session_.setSecurity(user.security());
    // The terminal flags the sysop changed take effect at once; the modes
    // found for the caller's terminal otherwise stay as they are.
    t.setModes(user.ansi() != backup.user.ansi() ? user.ansi() : t.state.ansiMode,
               user.avatar() != backup.user.avatar() ? user.avatar() : t.state.avatarMode);
    settings.putBackOutput();
    if (session_.statusLineMode() == 1) session_.showStatusLine(1, true);
}

}  // namespace lantra::ui
