// The BBS's fixed file records as byte images: the node status record, the
// session record with the caller's user record inside it, the configuration
// images and the small records around them. Each is the file's bytes as
// read; accessors read and write the fields at their offsets, and every
// byte no accessor names goes back to the file exactly as it came.
//
// Texts are string[n] fields: one length byte and n character bytes. A
// corrupt length byte is clamped to n when read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/byte_image.h"

namespace lantra::door {

// A window of Size bytes at Base inside an image, with the image's
// accessors taking offsets relative to the window. It refers to the image
// and must not outlive it; with a const Image only the readers compile.
template <class Image, size_t Base, size_t Size>
class SubImage {
public:
    // Has the same name as the size constant of ByteImage, so UserFields can check either kind of
    // storage through Storage::kSize.
    static constexpr size_t kSize = Size;
    // A window that reaches past its image fails to compile. For the caller's user record the sum
    // is 241 + 1016 = 1257, inside the 2363 bytes of the session image.
    static_assert(Base + Size <= std::remove_const_t<Image>::kSize);

    // Keeps only the image's address, so copying a window gives a second view of the same bytes,
    // not a second record.
    explicit SubImage(Image& image) : image_(&image) {}

    // The element type follows the image's data(), so the constness of the image decides whether
    // the bytes can be written. The method is const because it leaves the pointer alone: a const
    // window on a changeable image still hands out its bytes for writing.
    auto bytes() const { return std::span<std::remove_pointer_t<decltype(image_->data())>, Size>(image_->data() + Base, Size); }

    uint8_t u8(size_t off) const { return image_->u8(Base + off); }
    // Members of a class template are compiled only when used. That is why a window on a const
    // image can be declared with its setters in place, and only a call to one of them is a compile
    // error.
    void setU8(size_t off, uint8_t v) { image_->setU8(Base + off, v); }
    uint16_t u16(size_t off) const { return image_->u16(Base + off); }
    void setU16(size_t off, uint16_t v) { image_->setU16(Base + off, v); }
    int16_t i16(size_t off) const { return image_->i16(Base + off); }
    void setI16(size_t off, int16_t v) { image_->setI16(Base + off, v); }
    uint32_t u32(size_t off) const { return image_->u32(Base + off); }
    void setU32(size_t off, uint32_t v) { image_->setU32(Base + off, v); }
    int32_t i32(size_t off) const { return image_->i32(Base + off); }
    void setI32(size_t off, int32_t v) { image_->setI32(Base + off, v); }
    std::string str(size_t off, size_t maxLen) const { return image_->str(Base + off, maxLen); }
    void setStr(size_t off, size_t maxLen, std::string_view s) { image_->setStr(Base + off, maxLen, s); }

private:
    Image* image_;
};

// ---------------------------------------------------------------------------
// Node status file (LANTRA.BBS): record n - 1 for node n.

struct NodeFlag {
    // Masks for the byte nodeFlags() returns, combined with OR: a node that is hidden and quiet
    // holds 0x09. A bit without a name here, such as 0x04, is left as it is by setHidden,
    // setWantsChat and setQuiet.
    static constexpr uint8_t kHidden = 0x01;
    static constexpr uint8_t kWantsChat = 0x02;
    static constexpr uint8_t kQuiet = 0x08;
};

// Values for the whole byte at 101, so a node has one of them at a time, unlike the NodeFlag bits
// in the byte after it.
struct NodeStatusCode {
    static constexpr uint8_t kBrowsing = 0;
    static constexpr uint8_t kFiles = 1;
    static constexpr uint8_t kMessages = 2;
    static constexpr uint8_t kDoor = 3;
    static constexpr uint8_t kSysopChat = 4;
    static constexpr uint8_t kQuestionnaire = 5;
    static constexpr uint8_t kConference = 6;
    static constexpr uint8_t kNewUser = 7;
    static constexpr uint8_t kDescription = 255;  // the text is in statusNote()
};

class NodeStatusRecord : public platform::ByteImage<214> {
public:
    // Character counts without the length byte, so a field takes one byte more than its constant:
    // the name with 35 characters fills bytes 0 to 35 and the handle starts at 36. Changing a
    // constant does not move the fields behind it, whose offsets are written out.
    static constexpr size_t kNameLen = 35, kHandleLen = 35, kCityLen = 25, kNoteLen = 10;

    std::string name() const { return str(0, kNameLen); }
    void setName(std::string_view s) { setStr(0, kNameLen, s); }
    std::string handle() const { return str(36, kHandleLen); }
    void setHandle(std::string_view s) { setStr(36, kHandleLen, s); }
    uint8_t line() const { return u8(72); }
    void setLine(uint8_t v) { setU8(72, v); }
    // This 16-bit field starts at an odd offset. An ordinary struct would normally get a padding
    // byte before it and no longer match the file, which is why the fields are reached by offset.
    uint16_t speed() const { return u16(73); }
    void setSpeed(uint16_t v) { setU16(73, v); }
    std::string city() const { return str(75, kCityLen); }
    void setCity(std::string_view s) { setStr(75, kCityLen, s); }
    uint8_t status() const { return u8(101); }
    // Changes the code only. With kDescription the text has to be set through setStatusNote as
    // well, or a reader finds whatever the note held before.
    void setStatus(uint8_t v) { setU8(101, v); }
    uint8_t nodeFlags() const { return u8(102); }
    void setNodeFlags(uint8_t v) { setU8(102, v); }
    std::string statusNote() const { return str(103, kNoteLen); }
    void setStatusNote(std::string_view s) { setStr(103, kNoteLen, s); }
    // The note ends at byte 113, so bytes 114 to 211 have no accessor. Build a changed record from
    // the one that was read, not from a fresh image, or their contents are lost.
    uint16_t calls() const { return u16(212); }
    void setCalls(uint16_t v) { setU16(212, v); }

    bool hidden() const { return nodeFlags() & NodeFlag::kHidden; }
    bool wantsChat() const { return nodeFlags() & NodeFlag::kWantsChat; }
    bool quiet() const { return nodeFlags() & NodeFlag::kQuiet; }
    void setHidden(bool on) { setFlag(NodeFlag::kHidden, on); }
    void setWantsChat(bool on) { setFlag(NodeFlag::kWantsChat, on); }
    void setQuiet(bool on) { setFlag(NodeFlag::kQuiet, on); }

private:
    // Reads the flag byte, changes one bit and writes it back, so the other flags survive: with
    // 0x09 stored, switching kWantsChat on gives 0x0B, and switching kHidden off after that gives
    // 0x0A. The cast is needed because | and ~ work on int.
    void setFlag(uint8_t bit, bool on) { setNodeFlags(static_cast<uint8_t>(on ? nodeFlags() | bit : nodeFlags() & ~bit)); }
};
// The object is exactly one file record, with no further member and no virtual table. Node 3,
// which is record 2, therefore starts at byte 2 * 214 = 428 of the file.
static_assert(sizeof(NodeStatusRecord) == 214);

// ---------------------------------------------------------------------------
// The caller's user record (one record of USERS.BBS; also embedded in the
// session record). Fields over any 1016-byte storage: a standalone image
// (UserRecord) or the window inside an ExitInfoRecord (UserRef).

template <class Storage>
class UserFields : public Storage {
public:
    // The offsets below are relative to the start of the user record and fit no other layout, so a
    // storage of another size is rejected here.
    static_assert(Storage::kSize == 1016);
    using Storage::Storage;

    static constexpr uint8_t kAnsiBit = 0x08;       // in attribute()
    static constexpr uint8_t kAttribute20h = 0x20;  // in attribute()
    static constexpr uint8_t kAvatarBit = 0x02;     // in attribute2()

    // The this-> is required: the readers and writers come from a base class that depends on the
    // template parameter, and an unqualified str() would not be looked up there.
    std::string name() const { return this->str(0, 35); }
    void setName(std::string_view s) { this->setStr(0, 35, s); }
    std::string location() const { return this->str(36, 25); }
    void setLocation(std::string_view s) { this->setStr(36, 25, s); }
    // Bytes 62 to 112, between the location and this field, have no accessor. The three address
    // lines follow each other at 51 bytes each, 113, 164 and 215, and the handle starts right
    // after them at 266.
    std::string address1() const { return this->str(113, 50); }
    void setAddress1(std::string_view s) { this->setStr(113, 50, s); }
    std::string address2() const { return this->str(164, 50); }
    void setAddress2(std::string_view s) { this->setStr(164, 50, s); }
    std::string address3() const { return this->str(215, 50); }
    void setAddress3(std::string_view s) { this->setStr(215, 50, s); }
    std::string handle() const { return this->str(266, 35); }
    void setHandle(std::string_view s) { this->setStr(266, 35, s); }
    std::string comment() const { return this->str(302, 80); }
    void setComment(std::string_view s) { this->setStr(302, 80, s); }
    uint32_t passwordCrc() const { return this->u32(383); }
    void setPasswordCrc(uint32_t v) { this->setU32(383, v); }
    std::string dataPhone() const { return this->str(387, 15); }
    void setDataPhone(std::string_view s) { this->setStr(387, 15, s); }
    std::string voicePhone() const { return this->str(403, 15); }
    void setVoicePhone(std::string_view s) { this->setStr(403, 15, s); }
    std::string lastTime() const { return this->str(419, 5); }
    void setLastTime(std::string_view s) { this->setStr(419, 5, s); }
    std::string lastDate() const { return this->str(425, 8); }
    void setLastDate(std::string_view s) { this->setStr(425, 8, s); }
    uint8_t attribute() const { return this->u8(434); }
    void setAttribute(uint8_t v) { this->setU8(434, v); }
    uint8_t attribute2() const { return this->u8(435); }
    void setAttribute2(uint8_t v) { this->setU8(435, v); }
    // Flag set 0..3 (A..D); bit 0 is flag 1.
    uint8_t flags(int set) const { return this->u8(436 + static_cast<size_t>(set & 3)); }
    // The mask keeps the write inside the four flag bytes 436 to 439. Set 5 wraps to 1 and changes
    // byte 437; without the mask, set 4 would already hit byte 440, the start of credit().
    void setFlags(int set, uint8_t v) { this->setU8(436 + static_cast<size_t>(set & 3), v); }
    int32_t credit() const { return this->i32(440); }
    void setCredit(int32_t v) { this->setI32(440, v); }
    int32_t pending() const { return this->i32(444); }
    void setPending(int32_t v) { this->setI32(444, v); }
    uint16_t msgsPosted() const { return this->u16(448); }
    void setMsgsPosted(uint16_t v) { this->setU16(448, v); }
    uint16_t security() const { return this->u16(450); }
    void setSecurity(uint16_t v) { this->setU16(450, v); }
    int32_t highRead() const { return this->i32(452); }
    void setHighRead(int32_t v) { this->setI32(452, v); }
    int32_t timesCalled() const { return this->i32(456); }
    void setTimesCalled(int32_t v) { this->setI32(456, v); }
    int32_t uploads() const { return this->i32(460); }
    void setUploads(int32_t v) { this->setI32(460, v); }
    int32_t downloads() const { return this->i32(464); }
    void setDownloads(int32_t v) { this->setI32(464, v); }
    int32_t uploadsK() const { return this->i32(468); }
    void setUploadsK(int32_t v) { this->setI32(468, v); }
    int32_t downloadsK() const { return this->i32(472); }
    void setDownloadsK(int32_t v) { this->setI32(472, v); }
    int32_t todayK() const { return this->i32(476); }
    void setTodayK(int32_t v) { this->setI32(476, v); }
    int16_t elapsed() const { return this->i16(480); }
    // Signed 16 bits, while the session record's timeLeft() is unsigned. Do sums over the two in a
    // wider signed type and check the range before storing.
    void setElapsed(int16_t v) { this->setI16(480, v); }
    uint16_t screenLength() const { return this->u16(482); }
    void setScreenLength(uint16_t v) { this->setU16(482, v); }
    uint8_t lastPasswordChange() const { return this->u8(484); }
    void setLastPasswordChange(uint8_t v) { this->setU8(484, v); }
    uint16_t group() const { return this->u16(485); }
    void setGroup(uint16_t v) { this->setU16(485, v); }
    // Bytes 487 to 886 have no accessor. From here three date texts of 9 bytes each follow at 887,
    // 896 and 905, kept as text that is neither parsed nor checked here.
    std::string firstDate() const { return this->str(887, 8); }
    void setFirstDate(std::string_view s) { this->setStr(887, 8, s); }
    std::string birthDate() const { return this->str(896, 8); }
    void setBirthDate(std::string_view s) { this->setStr(896, 8, s); }
    std::string subscriptionDate() const { return this->str(905, 8); }
    void setSubscriptionDate(std::string_view s) { this->setStr(905, 8, s); }
    uint8_t language() const { return this->u8(915); }
    void setLanguage(uint8_t v) { this->setU8(915, v); }
    uint8_t dateFormat() const { return this->u8(916); }
    void setDateFormat(uint8_t v) { this->setU8(916, v); }
    std::string forwardTo() const { return this->str(917, 35); }
    void setForwardTo(std::string_view s) { this->setStr(917, 35, s); }
    uint16_t msgArea() const { return this->u16(953); }
    void setMsgArea(uint16_t v) { this->setU16(953, v); }
    uint16_t fileArea() const { return this->u16(955); }
    void setFileArea(uint16_t v) { this->setU16(955, v); }
    // A byte above 127 may come out as a negative char, depending on the platform. Passing the
    // same char back to the setter still stores the original byte.
    char defaultProtocol() const { return static_cast<char>(this->u8(957)); }
    void setDefaultProtocol(char c) { this->setU8(957, static_cast<uint8_t>(c)); }
    uint16_t fileGroup() const { return this->u16(958); }
    void setFileGroup(uint16_t v) { this->setU16(958, v); }
    uint8_t lastDobCheck() const { return this->u8(960); }
    void setLastDobCheck(uint8_t v) { this->setU8(960, v); }
    uint8_t sex() const { return this->u8(961); }
    void setSex(uint8_t v) { this->setU8(961, v); }
    // The offset is not next to sex(): bytes 962 to 965 lie between them without an accessor and
    // keep what the file had.
    uint16_t msgGroup() const { return this->u16(966); }
    void setMsgGroup(uint16_t v) { this->setU16(966, v); }

    bool ansi() const { return attribute() & kAnsiBit; }
    // Touches only the ANSI bit and keeps the rest of the byte: 0x20 becomes 0x28 when switched on
    // and 0x20 again when switched off.
    void setAnsi(bool on) { setAttribute(static_cast<uint8_t>(on ? attribute() | kAnsiBit : attribute() & ~kAnsiBit)); }
    bool avatar() const { return attribute2() & kAvatarBit; }
    // Works on the second attribute byte. The bit 0x02 in attribute() is a different one, so the
    // masks must not be swapped between the two bytes.
    void setAvatar(bool on) { setAttribute2(static_cast<uint8_t>(on ? attribute2() | kAvatarBit : attribute2() & ~kAvatarBit)); }
};

// Owns its 1016 bytes, unlike UserRef, which only points into a session record. Use this type for
// a record that has to outlive the session record or to differ from it for a while.
class UserRecord : public UserFields<platform::ByteImage<1016>> {};
// Holds as long as neither this class nor UserFields gains a data member or a virtual method.
// Either would make the object larger than the file's record.
static_assert(sizeof(UserRecord) == 1016);

using ExitInfoImage = platform::ByteImage<2363>;
// The user record inside a session record, read and changed in place.
using UserRef = UserFields<SubImage<ExitInfoImage, 241, 1016>>;
using ConstUserRef = UserFields<SubImage<const ExitInfoImage, 241, 1016>>;

// ---------------------------------------------------------------------------
// Session record (EXITINFO.BBS), with the caller's user record at 241.

class ExitInfoRecord : public ExitInfoImage {
public:
    // Used by setUser, while user() takes its offset from the number 241 in the UserRef and
    // ConstUserRef aliases. The three must stay equal, or setUser would write to a place user()
    // does not read.
    static constexpr size_t kUserOffset = 241;

    // Returns a small window by value, yet a setter called on it changes this record at once, with
    // nothing to store back. Do not keep the window longer than the record.
    UserRef user() { return UserRef(*this); }
    // Chosen for a const record; its window offers the same readers, and a call to a setter does
    // not compile.
    ConstUserRef user() const { return ConstUserRef(*this); }
    UserRecord copyUser() const;
    // Replaces all 1016 bytes, including those without an accessor. Changes made through user()
    // since the matching copyUser are overwritten as well.
    void setUser(const UserRecord& user);

    uint16_t lineSpeed() const { return u16(0); }
    void setLineSpeed(uint16_t v) { setU16(0, v); }
    int32_t totalCalls() const { return i32(2); }
    void setTotalCalls(int32_t v) { setI32(2, v); }
    std::string lastCaller() const { return str(6, 35); }
    void setLastCaller(std::string_view s) { setStr(6, 35, s); }
    // The first byte behind the embedded user record: 241 + 1016 = 1257.
    uint8_t eventStatus() const { return u8(1257); }
    void setEventStatus(uint8_t v) { setU8(1257, v); }
    std::string eventTime() const { return str(1258, 5); }
    void setEventTime(std::string_view s) { setStr(1258, 5, s); }
    uint8_t eventErrorLevel() const { return u8(1264); }
    void setEventErrorLevel(uint8_t v) { setU8(1264, v); }
    uint16_t timeLeft() const { return u16(1293); }
    // The parameter is unsigned, so a caller that counts minutes down has to stop at 0: a result
    // of -1 would be stored as 65535.
    void setTimeLeft(uint16_t v) { setU16(1293, v); }
    int16_t userRecordNumber() const { return i16(1299); }
    void setUserRecordNumber(int16_t v) { setI16(1299, v); }
    uint16_t pageCount() const { return u16(1303); }
    void setPageCount(uint16_t v) { setU16(1303, v); }
    uint16_t downloadLimit() const { return u16(1305); }
    void setDownloadLimit(uint16_t v) { setU16(1305, v); }
    std::string creationTime() const { return str(1307, 5); }
    void setCreationTime(std::string_view s) { setStr(1307, 5, s); }
    // Any non-zero byte counts as on, while the setter stores exactly 1 or 0. This byte is
    // separate from the kWantsChat bit in the node status record, and setting one leaves the other
    // unchanged.
    bool wantsChat() const { return u8(1317) != 0; }
    void setWantsChat(bool on) { setU8(1317, on ? 1 : 0); }
    // A view into the record, not a copy: writing through it changes bytes 1771 to 1970 directly,
    // and it is valid only as long as the record is.
    std::span<uint8_t, 200> extraUserInfo() { return bytes().subspan<1771, 200>(); }
    std::span<const uint8_t, 200> extraUserInfo() const { return bytes().subspan<1771, 200>(); }
    bool errorFreeConnect() const { return u8(1971) != 0; }
    void setErrorFreeConnect(bool on) { setU8(1971, on ? 1 : 0); }
    bool sysopNext() const { return u8(1972) != 0; }
    void setSysopNext(bool on) { setU8(1972, on ? 1 : 0); }
    bool emsiSession() const { return u8(1973) != 0; }
    void setEmsiSession(bool on) { setU8(1973, on ? 1 : 0); }
    // Three string[40] fields of 41 bytes each follow one another from here, at 2056, 2097 and
    // 2138.
    std::string emsiCapabilities() const { return str(2056, 40); }
    void setEmsiCapabilities(std::string_view s) { setStr(2056, 40, s); }
    std::string emsiRequests() const { return str(2097, 40); }
    void setEmsiRequests(std::string_view s) { setStr(2097, 40, s); }
    std::string emsiSoftware() const { return str(2138, 40); }
    void setEmsiSoftware(std::string_view s) { setStr(2138, 40, s); }
    uint8_t statusLineMode() const { return u8(2263); }
    void setStatusLineMode(uint8_t v) { setU8(2263, v); }
    bool ripMode() const { return u8(2276) != 0; }
    void setRipMode(bool on) { setU8(2276, on ? 1 : 0); }
};
static_assert(sizeof(ExitInfoRecord) == 2363);

// ---------------------------------------------------------------------------
// CONFIG.RA, read whole into a 6331-byte image. Text fields whose length
// the file does not fix are taken as string[60] for paths and commands and
// string[40] for names.

class ConfigImage : public platform::ByteImage<6331> {
public:
    // In the form version() returns, with the major number in the high byte. Plain integer
    // comparison therefore puts versions in order: 0x0250 is above 0x0200.
    static constexpr uint16_t kMinVersion = 0x0200;
    // The file layout limits these: a path takes 61 bytes, so msgBasePath at 995 ends right before
    // systemPath at 1056. With a larger kPathLen the one field would run into the other.
    static constexpr size_t kPathLen = 60, kNameLen = 40, kSysopNameLen = 35;

    // The colour bytes preset before the file is read; they count only
    // when the file is too short to hold them.
    void applyStartPresets();

    uint16_t version() const { return u16(0); }
    // The version as RemoteAccess writes it: 0200h is "2.00".
    std::string versionText() const;
    // Takes the packed number, not a decimal one: 0x0250 reads back as "2.50" from versionText,
    // while decimal 250 is 0x00FA and reads back as "0.FA".
    void setVersion(uint16_t v) { setU16(0, v); }
    // Paging hours HH:MM; weekday 0 = Sunday .. 6 = Saturday.
    std::string pagingStart(int weekday) const { return str(595 + 6 * day(weekday), 5); }
    // Each day takes 6 bytes, a length byte and HH:MM, so Wednesday, day 3, is at 595 + 18 = 613.
    // A weekday outside 0 to 6 writes Sunday's entry, so check it before the call.
    void setPagingStart(int weekday, std::string_view s) { setStr(595 + 6 * day(weekday), 5, s); }
    // The seven start times fill 595 to 636 and the end times follow directly, with the same step:
    // Wednesday's is at 637 + 18 = 655.
    std::string pagingEnd(int weekday) const { return str(637 + 6 * day(weekday), 5); }
    void setPagingEnd(int weekday, std::string_view s) { setStr(637 + 6 * day(weekday), 5, s); }
    std::string textPath() const { return str(812, kPathLen); }
    void setTextPath(std::string_view s) { setStr(812, kPathLen, s); }
    std::string msgBasePath() const { return str(995, kPathLen); }
    void setMsgBasePath(std::string_view s) { setStr(995, kPathLen, s); }
    std::string systemPath() const { return str(1056, kPathLen); }
    void setSystemPath(std::string_view s) { setStr(1056, kPathLen, s); }
    std::string systemName() const { return str(1258, kNameLen); }
    void setSystemName(std::string_view s) { setStr(1258, kNameLen, s); }
    std::string sysopName() const { return str(1374, kSysopNameLen); }
    void setSysopName(std::string_view s) { setStr(1374, kSysopNameLen, s); }
    std::string logFileName() const { return str(1410, 60); }
    void setLogFileName(std::string_view s) { setStr(1410, 60, s); }
    bool directVideo() const { return u8(1475) != 0; }
    void setDirectVideo(bool on) { setU8(1475, on ? 1 : 0); }
    bool snowCheck() const { return u8(1476) != 0; }
    void setSnowCheck(bool on) { setU8(1476, on ? 1 : 0); }
    uint16_t pageTuneSeconds() const { return u16(1487); }
    void setPageTuneSeconds(uint16_t v) { setU16(1487, v); }
    bool commandCodesAllowed() const { return u8(1496) != 0; }
    void setCommandCodesAllowed(bool on) { setU8(1496, on ? 1 : 0); }
    uint8_t statusLineForeground() const { return u8(1524); }
    void setStatusLineForeground(uint8_t v) { setU8(1524, v); }
    uint8_t statusLineBackground() const { return u8(1525); }
    void setStatusLineBackground(uint8_t v) { setU8(1525, v); }
    uint8_t wantsChatForeground() const { return u8(1528); }
    void setWantsChatForeground(uint8_t v) { setU8(1528, v); }
    uint8_t wantsChatBackground() const { return u8(1529); }
    void setWantsChatBackground(uint8_t v) { setU8(1529, v); }
    bool multiNode() const { return u8(1538) != 0; }
    void setMultiNode(bool on) { setU8(1538, on ? 1 : 0); }
    uint8_t logStyle() const { return u8(1547); }
    void setLogStyle(uint8_t v) { setU8(1547, v); }
    // Alt-F1 .. Alt-F10: index 0 .. 9.
    std::string sysopCommand(int index) const { return str(1552 + 61 * command(index), 60); }
    // An entry is 61 bytes long, so index 3, Alt-F4, is at 1552 + 183 = 1735. An index outside 0
    // to 9 replaces the entry of Alt-F1.
    void setSysopCommand(int index, std::string_view s) { setStr(1552 + 61 * command(index), 60, s); }
    std::string location() const { return str(2503, kNameLen); }
    void setLocation(std::string_view s) { setStr(2503, kNameLen, s); }
    std::string externalChat() const { return str(2822, kPathLen); }
    void setExternalChat(std::string_view s) { setStr(2822, kPathLen, s); }
    bool shellWithProgramCall() const { return u8(3026) != 0; }
    void setShellWithProgramCall(bool on) { setU8(3026, on ? 1 : 0); }
    std::string semaphorePath() const { return str(3027, kPathLen); }
    void setSemaphorePath(std::string_view s) { setStr(3027, kPathLen, s); }

private:
    // Turns a weekday out of range into Sunday before it is multiplied into an offset. A negative
    // number cast to size_t would otherwise become a huge one and lead far outside the image.
    static size_t day(int weekday) { return static_cast<size_t>(weekday < 0 || weekday > 6 ? 0 : weekday); }
    // The same guard for the ten command entries: index 10 becomes 0 instead of addressing byte
    // 2162, just behind the table.
    static size_t command(int index) { return static_cast<size_t>(index < 0 || index > 9 ? 0 : index); }
};
// A whole-file image rather than one of many records, so the offsets above count from the start of
// the file.
static_assert(sizeof(ConfigImage) == 6331);

// MODEM.RA, read whole into a 1159-byte image.
class ModemImage : public platform::ByteImage<1159> {
public:
    // Non-zero: a purge of the serial output is followed by a break.
    bool breakAfterPurge() const { return u8(10) != 0; }
    // Writes 1 or 0, although the reader accepts any non-zero byte as on.
    void setBreakAfterPurge(bool on) { setU8(10, on ? 1 : 0); }
    // Shown after the line speed on an error-free connection.
    std::string errorFreeSuffix() const { return str(843, 15); }
    void setErrorFreeSuffix(std::string_view s) { setStr(843, 15, s); }
};
static_assert(sizeof(ModemImage) == 1159);

// ---------------------------------------------------------------------------
// LIMITS.RA: one record per security level, any order.

enum class LimitSlot : uint8_t {
    // The order is the column order in the file, since downloadLimit computes the offset from the
    // enumerator's number. Bps300 is 0 and Bps19200 is 9; inserting or moving a name would shift
    // the columns behind it.
    Bps300, Bps1200, Bps2400, Bps4800, Bps7200, Bps9600, Bps12000, Bps14400, Bps16800, Bps19200,
    Other,  // any speed not listed
    // Number 11, the last column, although speed 0 is the lowest. slotForSpeed makes that link, so
    // a speed must not be turned into a slot by its rank.
    Local,  // speed 0
};

class LimitsRecord : public platform::ByteImage<80> {
public:
    // The download-limit column for a line speed.
    static LimitSlot slotForSpeed(uint16_t lineSpeed);

    // The records come in any order, so a level is found by comparing this field, not by using the
    // level as a record index.
    uint16_t security() const { return u16(0); }
    void setSecurity(uint16_t v) { setU16(0, v); }
    uint16_t minutesPerDay() const { return u16(2); }
    void setMinutesPerDay(uint16_t v) { setU16(2, v); }
    // The columns are 16-bit values from byte 4 on: Bps9600 is number 5 and lies at 4 + 10 = 14,
    // Other at 24 and Local at 26. The slot is not checked, so pass only named LimitSlot values.
    uint16_t downloadLimit(LimitSlot slot) const { return u16(4 + 2 * static_cast<size_t>(slot)); }
    void setDownloadLimit(LimitSlot slot, uint16_t v) { setU16(4 + 2 * static_cast<size_t>(slot), v); }
    // Goes from speed to slot to column: 14400 gives slot 7 and byte 18, 0 gives Local and byte
    // 26, and an unlisted speed such as 38400 gives Other and byte 24.
    uint16_t downloadLimitForSpeed(uint16_t lineSpeed) const { return downloadLimit(slotForSpeed(lineSpeed)); }
};
static_assert(sizeof(LimitsRecord) == 80);

// ---------------------------------------------------------------------------
// FGROUPS.RA and MGROUPS.RA: record group - 1 names group `group`.
class GroupRecord : public platform::ByteImage<153> {
public:
    // The name starts at byte 2 and ends at 42. The two bytes before it and the rest of the record
    // have no accessor, so change a name in a record that was read from the file.
    std::string name() const { return str(2, 40); }
    void setName(std::string_view s) { setStr(2, 40, s); }
};
static_assert(sizeof(GroupRecord) == 153);

// MSGINFO.BBS: the message base counters.
class MsgInfoRecord : public platform::ByteImage<6> {
public:
    // Three independent counters that fill the record completely. No setter adjusts the others, so
    // whoever changes one has to keep the three in agreement.
    uint16_t lowMsg() const { return u16(0); }
    void setLowMsg(uint16_t v) { setU16(0, v); }
    uint16_t highMsg() const { return u16(2); }
    void setHighMsg(uint16_t v) { setU16(2, v); }
    uint16_t totalMsgs() const { return u16(4); }
    void setTotalMsgs(uint16_t v) { setU16(4, v); }
};
static_assert(sizeof(MsgInfoRecord) == 6);

}  // namespace lantra::door
