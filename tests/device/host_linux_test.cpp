// The Linux host of the reader's drive: discovery against a fake /proc, /sys and /dev laid out as
// the kernel and udev do, and the file primitives on real files of a disk filesystem and of tmpfs.
#include "platform.h"
#include "host_linux.h"
#include "volume.h"

#include "linux_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kRecordOffset = 32768;
constexpr char kExpectedName[16] = "SFC";

// mountinfo writes these four bytes of a path as \ooo.
std::string escape_for_mountinfo(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == ' ')
            out += "\\040";
        else if (c == '\t')
            out += "\\011";
        else if (c == '\n')
            out += "\\012";
        else if (c == '\\')
            out += "\\134";
        else
            out += c;
    }
    return out;
}

// A T-DRIVER.DMP of length bytes with record at the identification offset (cut at length).
std::string driver_file(const std::string& record, size_t length)
{
    std::string bytes(kRecordOffset + 1024, '\0');
    bytes.replace(kRecordOffset, record.size(), record);
    bytes.resize(length);
    return bytes;
}

// A minimal FAT12 volume of 64 sectors whose label stands in the boot sector and as the root
// directory's volume entry, the two places FAT keeps it.
std::string fat12_image(const std::string& label)
{
    std::string image(64 * 512, '\0');
    const std::string padded = (label + std::string(11, ' ')).substr(0, 11);
    const auto put = [&image](size_t at, const std::string& bytes) {
        image.replace(at, bytes.size(), bytes);
    };
    put(0, "\xEB\x3C\x90" "TAVOTEST");
    // 512-byte sectors, 1 per cluster, 1 reserved, 2 FATs, 16 root entries, 64 sectors, media F8,
    // 1 sector per FAT, 32 sectors per track, 2 heads.
    put(11, std::string("\x00\x02\x01\x01\x00\x02\x10\x00\x40\x00\xF8\x01\x00\x20\x00\x02\x00", 17));
    put(0x24, std::string("\x80\x00\x29\x12\x34\x56\x78", 7));
    put(0x2B, padded);
    put(0x36, "FAT12   ");
    put(510, "\x55\xAA");
    put(512, "\xF8\xFF\xFF");
    put(1024, "\xF8\xFF\xFF");
    put(1536, padded + "\x08");
    return image;
}

// A system tree in a temporary directory that the host reads in place of the running system.
class host_linux_tree : public testing::Test {
protected:
    void SetUp() override
    {
        root = make_temp_directory(testing::TempDir());
        ASSERT_FALSE(root.empty());
        make_directories(root + "/proc/self");
        make_directories(root + "/sys/dev/block");
        make_directories(root + "/dev");
        make_directories(root + "/run/udev/data");
        host_linux_set_system_root(root.c_str());
        std::memset(read_buffer, 0, 4096);
        std::memset(drive_root, 0, sizeof drive_root);
    }

    void TearDown() override
    {
        host_linux_set_system_root("");
        std::error_code error;
        fs::remove_all(root, error);
    }

    // A SCSI disk as sysfs shows one behind a USB bridge; returns its sysfs directory.
    std::string add_disk(const std::string& name, const std::string& number, bool removable)
    {
        const std::string devices = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/"
                                    "target6:0:0/6:0:0:0/block/" + name;
        const std::string directory = root + "/sys/" + devices;
        make_directories(directory);
        write_bytes(directory + "/removable", removable ? "1\n" : "0\n");
        write_bytes(directory + "/uevent", "DEVNAME=" + name + "\nDEVTYPE=disk\n");
        make_link("../../" + devices, root + "/sys/dev/block/" + number);
        return directory;
    }

    void add_partition(const std::string& disk_directory, const std::string& sysfs_name,
                       const std::string& dev_name, const std::string& number)
    {
        const std::string directory = disk_directory + "/" + sysfs_name;
        make_directories(directory);
        write_bytes(directory + "/partition", "1\n");
        write_bytes(directory + "/uevent", "DEVNAME=" + dev_name + "\nDEVTYPE=partition\nPARTN=1\n");
        make_link("../.." + directory.substr(root.size() + 4), root + "/sys/dev/block/" + number);
    }

    void add_mountinfo_line(const std::string& number, const std::string& mount_point)
    {
        mountinfo += std::to_string(mount_id++) + " 25 " + number + " / " +
                     escape_for_mountinfo(mount_point) + " rw,nosuid,relatime shared:7 - vfat /dev/x rw\n";
        write_bytes(root + "/proc/self/mountinfo", mountinfo);
    }

    // Mounts the device on a real directory under the tree; returns the mount point.
    std::string mount(const std::string& number, const std::string& name)
    {
        const std::string mount_point = root + "/media/user/" + name;
        make_directories(mount_point);
        add_mountinfo_line(number, mount_point);
        return mount_point;
    }

    // What udev's database holds for a block device once it has probed its filesystem.
    void add_udev_label(const std::string& number, const std::string& encoded_label)
    {
        write_bytes(root + "/run/udev/data/b" + number,
                    "S:disk/by-uuid/1234-5678\nS:disk/by-label/" + encoded_label +
                        "\nE:ID_FS_TYPE=vfat\nE:ID_FS_LABEL=" + encoded_label +
                        "\nE:ID_FS_LABEL_ENC=" + encoded_label + "\nG:systemd\n");
    }

    std::string root;

private:
    std::string mountinfo;
    int mount_id = 30;
};

// ---- host_list_drives ----

struct list_case {
    const char* name;
    const char* mountinfo;
    std::vector<std::string> drives;
};

class list_drives : public host_linux_tree, public testing::WithParamInterface<list_case> {};

TEST_P(list_drives, lists_block_device_mount_points_in_byte_order)
{
    add_disk("sda", "8:0", false);
    add_disk("sdb", "8:16", true);
    add_disk("sdc", "8:32", true);
    write_bytes(root + "/proc/self/mountinfo", GetParam().mountinfo);
    EXPECT_EQ(host_list_drives(), GetParam().drives);
}

const list_case list_cases[] = {
    {"block_devices_only",
     "22 1 8:0 / / rw - ext4 /dev/sda rw\n"
     "23 22 0:22 / /proc rw - proc proc rw\n"
     "24 22 0:45 / /dev/shm rw - tmpfs tmpfs rw\n"
     "25 22 8:16 / /media/user/SFC rw - vfat /dev/sdb rw\n",
     {"/", "/media/user/SFC"}},
    {"octal_escapes_undone",
     "25 22 8:16 / /media/user/My\\040Disk rw - vfat /dev/sdb rw\n"
     "26 22 8:32 / /media/user/back\\134slash\\011tab rw - vfat /dev/sdc rw\n",
     {"/media/user/My Disk", "/media/user/back\\slash\ttab"}},
    {"plain_byte_order",
     "25 22 8:16 / /media/user/b rw - vfat /dev/sdb rw\n"
     "26 22 8:32 / /media/user/\xC3\xA9 rw - vfat /dev/sdc rw\n"
     "27 22 8:0 / /media/user/Z rw - vfat /dev/sda rw\n"
     "28 22 8:16 / /media/user/a rw - vfat /dev/sdb rw\n",
     {"/media/user/Z", "/media/user/a", "/media/user/b", "/media/user/\xC3\xA9"}},
    {"each_mount_point_once",
     "25 22 8:16 / /media/user/SFC rw - vfat /dev/sdb rw\n"
     "26 25 8:16 / /media/user/SFC rw - vfat /dev/sdb rw\n",
     {"/media/user/SFC"}},
    {"hidden_by_a_later_mount",
     "25 22 8:16 / /media/user/SFC rw - vfat /dev/sdb rw\n"
     "26 25 0:50 / /media/user/SFC rw - tmpfs tmpfs rw\n",
     {}},
    {"short_lines_ignored", "25 22 8:16 /\n\n", {}},
    {"no_mountinfo", "", {}},
};

INSTANTIATE_TEST_SUITE_P(host_linux, list_drives, testing::ValuesIn(list_cases),
                         row_name<list_case>);

// ---- host_is_removable ----

struct removable_case {
    const char* name;
    const char* mount_point;
    bool removable;
};

class is_removable : public host_linux_tree, public testing::WithParamInterface<removable_case> {};

TEST_P(is_removable, follows_the_whole_disks_flag)
{
    const std::string usb = add_disk("sdb", "8:16", true);
    add_partition(usb, "sdb1", "sdb1", "8:17");
    const std::string fixed = add_disk("sda", "8:0", false);
    add_partition(fixed, "sda1", "sda1", "8:1");
    add_disk("sdc", "8:32", true);
    add_mountinfo_line("8:17", "/media/user/usb-partition");
    add_mountinfo_line("8:1", "/media/user/fixed-partition");
    add_mountinfo_line("8:32", "/media/user/usb-whole-disk");
    add_mountinfo_line("0:50", "/media/user/tmpfs");
    EXPECT_EQ(host_is_removable(GetParam().mount_point), GetParam().removable);
}

const removable_case removable_cases[] = {
    {"partition_of_removable_disk", "/media/user/usb-partition", true},
    {"partition_of_fixed_disk", "/media/user/fixed-partition", false},
    {"removable_disk_without_partitions", "/media/user/usb-whole-disk", true},
    {"not_a_block_device", "/media/user/tmpfs", false},
    {"not_mounted", "/media/user/elsewhere", false},
};

INSTANTIATE_TEST_SUITE_P(host_linux, is_removable, testing::ValuesIn(removable_cases),
                         row_name<removable_case>);

// ---- host_volume_label ----

enum class node_kind { missing, fat_labelled_sfc, zeros };

struct label_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> udev;   // device number, encoded label
    node_kind node;
    std::string label;
};

class volume_label : public host_linux_tree, public testing::WithParamInterface<label_case> {};

TEST_P(volume_label, comes_from_udevs_database_then_the_filesystem)
{
    const std::string disk = add_disk("sdb", "8:16", true);
    add_partition(disk, "sdb1", "sdb1", "8:17");
    add_partition(disk, "sdb10", "sdb10", "8:26");
    const std::string drive = mount("8:17", "reader");
    for (const auto& [number, label] : GetParam().udev)
        add_udev_label(number, label);
    if (GetParam().node == node_kind::fat_labelled_sfc)
        write_bytes(root + "/dev/sdb1", fat12_image("SFC"));
    if (GetParam().node == node_kind::zeros)
        write_bytes(root + "/dev/sdb1", std::string(64 * 512, '\0'));

    char label[kLabelSize] = {};
    host_volume_label(drive.c_str(), label);
    EXPECT_EQ(std::string(label), GetParam().label);
    EXPECT_EQ(label[kLabelSize - 1], 0);
}

const label_case label_cases[] = {
    {"entry_of_the_device", {{"8:17", "SFC"}}, node_kind::missing, "SFC"},
    {"entries_of_other_devices_ignored",
     {{"8:26", "LONGER"}, {"8:16", "SHORT"}, {"8:1", "SF"}, {"8:17", "SFC"}},
     node_kind::missing,
     "SFC"},
    {"udev_escapes_undone", {{"8:17", "My\\x20Reader\\x2fA"}}, node_kind::missing, "My Reader/A"},
    {"long_label_cut_to_99_bytes", {{"8:17", std::string(120, 'L')}}, node_kind::missing,
     std::string(99, 'L')},
    {"database_preferred_to_the_filesystem", {{"8:17", "FROMUDEV"}}, node_kind::fat_labelled_sfc,
     "FROMUDEV"},
    {"filesystem_when_the_device_has_no_entry", {{"8:26", "OTHER"}}, node_kind::fat_labelled_sfc,
     "SFC"},
    {"filesystem_without_a_database", {}, node_kind::fat_labelled_sfc, "SFC"},
    {"unrecognised_filesystem", {}, node_kind::zeros, ""},
    {"node_cannot_be_opened", {}, node_kind::missing, ""},
};

INSTANTIATE_TEST_SUITE_P(host_linux, volume_label, testing::ValuesIn(label_cases),
                         row_name<label_case>);

// The /dev node probed is the kernel's DEVNAME from the uevent when sysfs spells it otherwise.
TEST_F(host_linux_tree, probe_opens_the_dev_name_of_the_uevent)
{
    const std::string disk = add_disk("cciss!c0d0", "104:0", true);
    add_partition(disk, "cciss!c0d0p1", "cciss/c0d0p1", "104:1");
    const std::string drive = mount("104:1", "reader");
    make_directories(root + "/dev/cciss");
    write_bytes(root + "/dev/cciss/c0d0p1", fat12_image("SFC"));

    char label[kLabelSize] = {};
    host_volume_label(drive.c_str(), label);
    EXPECT_STREQ(label, "SFC");
}

// ---- find_cart_reader over the Linux host ----

struct discovery_case {
    const char* name;
    const char* label;        // as udev encodes it; nullptr: the drive has no label
    bool removable;
    const char* record;       // nullptr: no T-DRIVER.DMP
    size_t file_length;
    bool found;
};

class discovery : public host_linux_tree, public testing::WithParamInterface<discovery_case> {};

TEST_P(discovery, finds_only_a_removable_sfc_drive_with_the_record)
{
    const discovery_case& c = GetParam();
    add_disk("sda", "8:0", false);
    add_mountinfo_line("8:0", "/");
    const std::string disk = add_disk("sdb", "8:16", c.removable);
    add_partition(disk, "sdb1", "sdb1", "8:17");
    const std::string drive = mount("8:17", "reader");
    if (c.label)
        add_udev_label("8:17", c.label);
    if (c.record)
        write_bytes(drive + "/T-DRIVER.DMP", driver_file(c.record, c.file_length));

    EXPECT_EQ(find_cart_reader(kExpectedName), c.found ? 1 : 0);
    if (c.found) {
        EXPECT_STREQ(drive_root, drive.c_str());
    }
}

constexpr size_t kFullFile = kRecordOffset + 1024;

const discovery_case discovery_cases[] = {
    {"reader", "SFC", true, "SFC", kFullFile, true},
    {"bytes_after_the_third_do_not_matter", "SFC", true, "SFC-READER v2", kFullFile, true},
    {"record_ending_at_the_third_byte", "SFC", true, "SFC", kRecordOffset + 3, true},
    {"lower_case_label", "sfc", true, "SFC", kFullFile, false},
    {"longer_label", "SFC1", true, "SFC", kFullFile, false},
    {"shorter_label", "SF", true, "SFC", kFullFile, false},
    {"label_with_space", "SFC\\x20", true, "SFC", kFullFile, false},
    {"no_label", nullptr, true, "SFC", kFullFile, false},
    {"fixed_disk", "SFC", false, "SFC", kFullFile, false},
    {"no_driver_file", "SFC", true, nullptr, 0, false},
    {"driver_file_ends_at_the_record", "SFC", true, "SFC", kRecordOffset, false},
    {"driver_file_ends_two_bytes_after", "SFC", true, "SFC", kRecordOffset + 2, false},
    {"other_record", "SFC", true, "SFD", kFullFile, false},
};

INSTANTIATE_TEST_SUITE_P(host_linux, discovery, testing::ValuesIn(discovery_cases),
                         row_name<discovery_case>);

// Two readers labelled SFC: udev keeps a by-label link for one of them only, but its database
// labels both, so the first mount point wins whichever device the link names.
TEST_F(host_linux_tree, of_two_readers_the_first_mount_point_wins)
{
    add_disk("sdb", "8:16", true);
    add_disk("sdc", "8:32", true);
    const std::string later = mount("8:16", "reader-b");
    const std::string earlier = mount("8:32", "reader-a");
    add_udev_label("8:16", "SFC");
    add_udev_label("8:32", "SFC");
    write_bytes(later + "/T-DRIVER.DMP", driver_file("SFC", kFullFile));
    write_bytes(earlier + "/T-DRIVER.DMP", driver_file("SFC", kFullFile));

    EXPECT_EQ(find_cart_reader(kExpectedName), 1);
    EXPECT_STREQ(drive_root, earlier.c_str());
}

// A stick labelled SFC whose T-DRIVER.DMP is a FIFO or a link (to a real record) is no reader;
// the scan neither hangs on it nor stops there.
TEST_F(host_linux_tree, a_driver_file_that_is_a_fifo_or_a_link_is_skipped)
{
    for (int disk = 0; disk < 3; ++disk) {
        const std::string number = "8:" + std::to_string(16 * (disk + 1));
        add_disk("sd" + std::string(1, char('b' + disk)), number, true);
        add_udev_label(number, "SFC");
    }
    const std::string fifo = mount("8:16", "a-fifo");
    const std::string link = mount("8:32", "b-link");
    const std::string reader = mount("8:48", "c-reader");
    ASSERT_EQ(mkfifo((fifo + "/T-DRIVER.DMP").c_str(), 0600), 0);
    write_bytes(root + "/record", driver_file("SFC", kFullFile));
    make_link(root + "/record", link + "/T-DRIVER.DMP");
    write_bytes(reader + "/T-DRIVER.DMP", driver_file("SFC", kFullFile));

    EXPECT_EQ(find_cart_reader(kExpectedName), 1);
    EXPECT_STREQ(drive_root, reader.c_str());
}

// A mount point too long for drive_root is passed over without harm; the scan goes on.
TEST_F(host_linux_tree, a_mount_point_too_long_for_the_drive_root_is_skipped)
{
    add_disk("sdb", "8:16", true);
    add_disk("sdc", "8:32", true);
    std::string too_long = root + "/media/user/a";
    while (too_long.size() < size_t(kDriveRootSize))
        too_long += "/" + std::string(60, 'x');
    make_directories(too_long);
    add_mountinfo_line("8:16", too_long);
    const std::string short_one = mount("8:32", "b-reader");
    add_udev_label("8:16", "SFC");
    add_udev_label("8:32", "SFC");
    write_bytes(too_long + "/T-DRIVER.DMP", driver_file("SFC", kFullFile));
    write_bytes(short_one + "/T-DRIVER.DMP", driver_file("SFC", kFullFile));

    EXPECT_EQ(find_cart_reader(kExpectedName), 1);
    EXPECT_STREQ(drive_root, short_one.c_str());
}

// ---- file primitives on real filesystems ----

constexpr size_t kFileLength = 3 * 4096 + 500;
constexpr uint8_t kUntouched = 0xEE;

struct read_case {
    const char* name;
    uint32_t offset;
    int32_t length;
    size_t buffer_shift;   // from read_buffer, which is aligned for unbuffered reads
    int32_t got;
};

const read_case read_cases[] = {
    {"aligned_window", 4096, 4096, 0, 4096},
    {"record_at_unaligned_offset", 100, 1024, 0, 1024},
    {"unaligned_length", 0, 1000, 0, 1000},
    {"unaligned_buffer", 4096, 4096, 1, 4096},
    {"crossing_the_end", 8192, 8192, 0, int32_t(kFileLength - 8192)},
    {"unaligned_crossing_the_end", 12000, 1024, 3, int32_t(kFileLength - 12000)},
    {"aligned_longer_than_the_file", 0, 16384, 0, int32_t(kFileLength)},
    {"at_the_end", uint32_t(kFileLength), 1024, 0, 0},
    {"past_the_end", 20480, 4096, 0, 0},
};

class read_at : public on_filesystem {};

TEST_P(read_at, reads_the_window_and_leaves_the_rest_of_the_buffer)
{
    const std::string path = directory + "/DUMP.ROM";
    write_bytes(path, pattern(kFileLength));
    for (const read_case& c : read_cases) {
        SCOPED_TRACE(c.name);
        uint8_t* buffer = read_buffer + c.buffer_shift;
        std::memset(read_buffer, kUntouched, 32768);
        ASSERT_EQ(read_file_at(path.c_str(), buffer, c.length, c.offset), c.got);
        for (int32_t i = 0; i < c.got; ++i)
            ASSERT_EQ(buffer[i], pattern_byte(c.offset + size_t(i))) << "byte " << i;
        for (size_t i = size_t(c.got); i < size_t(c.length) + 64; ++i)
            ASSERT_EQ(buffer[i], kUntouched) << "byte " << i;
    }
}

TEST_P(read_at, missing_file_reads_nothing)
{
    std::memset(read_buffer, kUntouched, 4096);
    EXPECT_EQ(read_file_at((directory + "/T-DRIVER.DMP").c_str(), read_buffer, 1024, 32768), 0);
    EXPECT_EQ(read_buffer[0], kUntouched);
    EXPECT_EQ(read_buffer[1023], kUntouched);
}

INSTANTIATE_TEST_SUITE_P(host_linux, read_at, testing::ValuesIn(filesystem_cases),
                         row_name<filesystem_case>);

class write_whole : public on_filesystem {};

TEST_P(write_whole, replaces_an_existing_file_entirely)
{
    const std::string path = directory + "/CMD.CMD";
    write_bytes(path, pattern(5000));
    const std::string sector = pattern(512).replace(0, 3, "new");
    EXPECT_EQ(write_whole_file(path.c_str(), reinterpret_cast<const uint8_t*>(sector.data()), 512), 512);
    EXPECT_EQ(read_bytes(path), sector);
}

TEST_P(write_whole, length_zero_leaves_an_empty_file)
{
    const std::string path = directory + "/CMD.CMD";
    write_bytes(path, pattern(5000));
    const uint8_t nothing[1] = {};
    EXPECT_EQ(write_whole_file(path.c_str(), nothing, 0), 0);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_P(write_whole, missing_directory_creates_nothing)
{
    const std::string path = directory + "/absent/CMD.CMD";
    const std::string bytes = pattern(512);
    EXPECT_EQ(write_whole_file(path.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), 512), 0);
    EXPECT_FALSE(fs::exists(directory + "/absent"));
}

// The command file held open for a run: after each write it holds that write's bytes and nothing
// behind them, an earlier, longer write's or what the file held before the run, which a drive
// sending whole blocks would pass on to the reader again as commands.
TEST_P(write_whole, a_held_command_file_holds_only_the_last_write)
{
    const std::string path = directory + "/CMD.CMD";
    write_bytes(path, pattern(5000));
    FileIdentity identity;
    uint64_t size = 0;
    const HostFile file = host_open_reader_file(path.c_str(), true, &identity, &size);
    ASSERT_NE(file, kNoFile);
    EXPECT_EQ(size, 5000u);
    char mark = 'a';
    for (const int32_t length : {1024, 512, 512, 2048, 512}) {
        SCOPED_TRACE(length);
        const std::string bytes = pattern(size_t(length)).replace(0, 1, 1, mark++);
        EXPECT_EQ(host_write_reader_file(file, reinterpret_cast<const uint8_t*>(bytes.data()), length, &size),
                  length);
        EXPECT_EQ(read_bytes(path), bytes);
    }
    host_close_reader_file(file);
}

// A reader that has gone away leaves its bare mount point: a command must not become a file there.
TEST_P(write_whole, never_creates_the_command_file)
{
    const std::string path = directory + "/CMD.CMD";
    const std::string sector = pattern(512);
    EXPECT_EQ(write_whole_file(path.c_str(), reinterpret_cast<const uint8_t*>(sector.data()), 512), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(directory));
}

// What was just written through the cache must be what an unbuffered read sees.
TEST_P(write_whole, is_seen_by_an_unbuffered_read)
{
    const std::string path = directory + "/FULL_DUMP.SFC";
    write_bytes(path, "");
    const std::string bytes = pattern(3 * 512);
    ASSERT_EQ(write_whole_file(path.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), 1536), 1536);
    EXPECT_EQ(read_file_at(path.c_str(), read_buffer, 4096, 0), 1536);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read_buffer), 1536), bytes);
}

// A hostile stick can hold links and FIFOs under the reader's file names: nothing is written
// through a link, and nothing waits on a FIFO.
TEST_P(write_whole, never_follows_a_link_or_opens_a_fifo)
{
    const std::string victim = directory + "/victim";
    write_bytes(victim, "keep me");
    make_link(victim, directory + "/CMD.CMD");
    make_link(directory + "/absent", directory + "/DANGLING.CMD");
    ASSERT_EQ(mkfifo((directory + "/FIFO.CMD").c_str(), 0600), 0);
    const std::string sector = pattern(512);
    const auto* bytes = reinterpret_cast<const uint8_t*>(sector.data());
    for (const char* name : {"/CMD.CMD", "/DANGLING.CMD", "/FIFO.CMD"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(write_whole_file((directory + name).c_str(), bytes, 512), 0);
    }
    EXPECT_EQ(read_bytes(victim), "keep me");
    EXPECT_FALSE(fs::exists(directory + "/absent"));
}

TEST_P(write_whole, reads_skip_links_and_fifos)
{
    write_bytes(directory + "/real", driver_file("SFC", kRecordOffset + 1024));
    make_link(directory + "/real", directory + "/T-DRIVER.DMP");
    ASSERT_EQ(mkfifo((directory + "/DUMP.ROM").c_str(), 0600), 0);
    std::memset(read_buffer, kUntouched, 4096);
    EXPECT_EQ(read_file_at((directory + "/T-DRIVER.DMP").c_str(), read_buffer, 1024, kRecordOffset), 0);
    EXPECT_EQ(read_file_at((directory + "/DUMP.ROM").c_str(), read_buffer, 1024, 0), 0);
    EXPECT_EQ(read_buffer[0], kUntouched);
}

INSTANTIATE_TEST_SUITE_P(host_linux, write_whole, testing::ValuesIn(filesystem_cases),
                         row_name<filesystem_case>);

// ---- one program at a time per reader ----

// What a fresh process finds when it tries the reader's lock: the test's own process may hold it.
ReaderLock lock_in_another_process(const std::string& drive)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(int(host_try_lock_reader(drive.c_str())));
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? ReaderLock(WEXITSTATUS(status)) : ReaderLock::Failed;
}

class reader_lock : public on_filesystem {};

TEST_P(reader_lock, is_held_on_the_command_file_until_the_process_ends)
{
    write_bytes(directory + "/CMD.CMD", "");
    const int holder = open((directory + "/CMD.CMD").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    EXPECT_EQ(lock_in_another_process(directory), ReaderLock::Busy);
    close(holder);
    EXPECT_EQ(lock_in_another_process(directory), ReaderLock::Taken);
}

// A program waiting for the reader names the one holding it, as the system's lock table shows it:
// this test's own process, by its name and process id.
TEST_P(reader_lock, names_the_program_that_holds_it)
{
    write_bytes(directory + "/CMD.CMD", "");
    EXPECT_EQ(host_reader_lock_holder(directory.c_str()), "");
    const int holder = open((directory + "/CMD.CMD").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(host_reader_lock_holder(directory.c_str()), name + " (pid " + std::to_string(getpid()) + ")");
    close(holder);
    EXPECT_EQ(host_reader_lock_holder(directory.c_str()), "");
}

TEST_P(reader_lock, a_command_file_that_is_a_link_cannot_be_locked)
{
    write_bytes(directory + "/elsewhere", "");
    make_link(directory + "/elsewhere", directory + "/CMD.CMD");
    EXPECT_EQ(lock_in_another_process(directory), ReaderLock::Failed);
}

INSTANTIATE_TEST_SUITE_P(host_linux, reader_lock, testing::ValuesIn(filesystem_cases),
                         row_name<filesystem_case>);


// procfs refuses O_DIRECT, as some filesystems a reader may be mounted with do: the read must
// still arrive, through the page cache.
TEST(host_linux_read_without_direct_io, falls_back_to_an_ordinary_read)
{
    const char* path = "/proc/sys/kernel/ostype";
    const int fd = open(path, O_RDONLY | O_DIRECT);
    const bool refused = fd < 0 && errno == EINVAL;
    if (fd >= 0)
        close(fd);
    if (!refused)
        GTEST_SKIP() << path << " accepts O_DIRECT here; no filesystem refusing it to test against";
    std::memset(read_buffer, kUntouched, 4096);
    ASSERT_EQ(read_file_at(path, read_buffer, 4096, 0), 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read_buffer), 6), "Linux\n");
    EXPECT_EQ(read_buffer[6], kUntouched);
}

} // namespace
