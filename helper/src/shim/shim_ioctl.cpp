/*
 * Turns the requests made on emulated drive descriptors into SCSI commands carried out by the
 * drive service. runCommand is the single route: it fills a CommandRequest with the device's
 * adapter and target, runs it over the descriptor's client while holding the device's mutex, and
 * reports whether it got through, with its completion and sense. handleIoctl sorts each request:
 * SG_IO pass-through goes to sgIo, which sets the sg header's status fields from the outcome; the
 * CD-ROM layer's queries go to cdromRequest, built on READ TOC and READ SUB-CHANNEL; tray and lock
 * controls go to simple; and sg settings are answered from fields of OpenDevice. readBlocks and
 * writeBlocks split block transfers into READ(10) and WRITE(10) commands of at most 32 blocks.
 */
#include "shim_ioctl.h"

#include <cerrno>
#include <cstring>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <sys/uio.h>

namespace qohelper::shim {

namespace {

// Big-endian 32-bit read, the byte order of SCSI fields: bytes 00 00 01 2C give 300.
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }


// Commands get the caller's time-out; the service's own hold on a hung command ends when
// the client stops waiting.
constexpr uint32_t kDefaultTimeoutMs = 60000;

// Laid out like the kernel's sg_scsi_id, which SG_GET_SCSI_ID copies out whole with memcpy, so
// field order and sizes must stay as they are.
struct SgScsiId {
    int host_no, channel, scsi_id, lun, scsi_type;
    short h_cmd_per_lun, d_queue_depth;
    int unused[2];
};

// Returns -1 only for a header it cannot use; once a command has been tried it returns 0 and
// reports success or failure in the header fields, as the real SG_IO does.
int sgIo(OpenDevice& d, sg_io_hdr_t* h) {
    if (!h || h->interface_id != 'S') {
        errno = ENOSYS;
        return -1;
    }
    // CDBs of 6 to 16 bytes are accepted, matching the largest length runCommand sends.
    if (h->cmd_len < 6 || h->cmd_len > 16 || !h->cmdp) {
        errno = EINVAL;
        return -1;
    }
    Direction dir = Direction::None;
    if (h->dxfer_direction == SG_DXFER_TO_DEV) dir = Direction::ToDevice;
    else if (h->dxfer_direction == SG_DXFER_FROM_DEV || h->dxfer_direction == SG_DXFER_TO_FROM_DEV) dir = Direction::FromDevice;
    if (h->dxfer_len == 0) dir = Direction::None;
    // Gather a scattered buffer into one for the service, and scatter it back.
    std::vector<uint8_t> gathered;
    std::span<uint8_t> data;
    if (dir != Direction::None) {
        // A positive iovec_count means dxferp is an array of sg_iovec_t; for a write the pieces'
        // bytes are joined in order, for a read only the space is made.
        if (h->iovec_count > 0) {
            auto* iov = static_cast<sg_iovec_t*>(h->dxferp);
            for (int i = 0; i < h->iovec_count; ++i) {
                auto* p = static_cast<uint8_t*>(iov[i].iov_base);
                if (dir == Direction::ToDevice) gathered.insert(gathered.end(), p, p + iov[i].iov_len);
                else gathered.resize(gathered.size() + iov[i].iov_len);
            }
            // Cut to dxfer_len: two 4096-byte pieces with dxfer_len 6144 give a 6144-byte buffer.
            gathered.resize(std::min<size_t>(gathered.size(), h->dxfer_len));
            data = gathered;
        } else {
            data = std::span<uint8_t>(static_cast<uint8_t*>(h->dxferp), h->dxfer_len);
        }
    }
    uint32_t timeout = h->timeout ? h->timeout : kDefaultTimeoutMs;
    auto r = runCommand(d, std::span<const uint8_t>(h->cmdp, h->cmd_len), dir, data, timeout);
    // The pieces are refilled in order until the gathered buffer runs out, so a piece beyond
    // dxfer_len is left untouched.
    if (h->iovec_count > 0 && dir == Direction::FromDevice) {
        auto* iov = static_cast<sg_iovec_t*>(h->dxferp);
        size_t at = 0;
        for (int i = 0; i < h->iovec_count && at < gathered.size(); ++i) {
            size_t n = std::min(iov[i].iov_len, gathered.size() - at);
            std::memcpy(iov[i].iov_base, gathered.data() + at, n);
            at += n;
        }
    }
    // Every status field is cleared first so each branch below sets only what differs; GOOD and
    // any completion not named below leave them all at zero.
    h->status = 0;
    h->masked_status = 0;
    h->msg_status = 0;
    h->sb_len_wr = 0;
    h->host_status = 0;
    h->driver_status = 0;
    h->duration = 0;
    h->info = 0;
    // 2048 bytes asked with 512 transferred leave a residual of 1536.
    h->resid = static_cast<int>(h->dxfer_len) - static_cast<int>(r.transferred);
    // A command that never reached the drive looks like a host time-out or a lost connection, with
    // nothing transferred.
    if (!r.transported) {
        h->host_status = r.timedOut ? 0x03 : 0x01;  // DID_TIME_OUT, DID_NO_CONNECT
        h->driver_status = r.timedOut ? 0x06 : 0x00;
        h->info = SG_INFO_CHECK;
        h->resid = static_cast<int>(h->dxfer_len);
        return 0;
    }
    // The service's own refusals are shown as a lost connection to the device.
    if (r.completion == kCompletionNoDevice || r.completion == kCompletionBadRequest) {
        h->host_status = 0x01;
        h->info = SG_INFO_CHECK;
        return 0;
    }
    if (r.completion == kCompletionTimeout) {
        h->host_status = 0x03;
        h->driver_status = 0x06;
        h->info = SG_INFO_CHECK;
        return 0;
    }
    if (r.completion == kCompletionCheckCondition) {
        // 0x02 is CHECK CONDITION, and masked_status holds the status shifted right by one.
        h->status = 0x02;
        h->masked_status = 0x01;
        h->driver_status = 0x08;  // DRIVER_SENSE
        h->info = SG_INFO_CHECK;
        // The sense is padded to the 18-byte fixed-format length, which requires r.sense to hold
        // no more than 18 bytes, and the caller gets no more than its mx_sb_len.
        uint8_t full[18] = {};
        std::memcpy(full, r.sense.data(), r.sense.size());
        h->sb_len_wr = static_cast<unsigned char>(std::min<unsigned>(h->mx_sb_len, sizeof full));
        if (h->sbp) std::memcpy(h->sbp, full, h->sb_len_wr);
    }
    return 0;
}

// Asks the drive whether a disc is in and the tray closed (CDROM_DRIVE_STATUS).
int driveStatus(OpenDevice& d) {
    // TEST UNIT READY, which moves no data; its sense tells why the unit is not ready.
    uint8_t cdb[6] = {0x00, 0, 0, 0, 0, 0};
    auto r = runCommand(d, cdb, Direction::None, {}, 10000);
    if (!r.transported) return CDS_DRIVE_NOT_READY;
    if (r.completion == kCompletionGood) return CDS_DISC_OK;
    // Fixed-format sense: key in the low nibble of byte 2, ASC in byte 12, ASCQ in byte 13.
    uint8_t key = r.sense[2] & 0x0F, asc = r.sense[12], ascq = r.sense[13];
    // NOT READY with ASC 0x3A means no medium; ASCQ 0x02 tells that the tray is open.
    if (key == 2 && asc == 0x3A) return ascq == 0x02 ? CDS_TRAY_OPEN : CDS_NO_DISC;
    // UNIT ATTENTION, as after a disc change, still means a disc is present.
    if (key == 6) return CDS_DISC_OK;
    return CDS_DRIVE_NOT_READY;
}

// Runs a CDB of at most 12 bytes that moves no data, mapping any failure, carried or not, to EIO.
int simple(OpenDevice& d, std::initializer_list<uint8_t> cdbBytes) {
    uint8_t cdb[12] = {};
    size_t n = 0;
    for (uint8_t b : cdbBytes) cdb[n++] = b;
    auto r = runCommand(d, std::span<const uint8_t>(cdb, n), Direction::None, {}, 30000);
    if (!r.transported || r.completion != kCompletionGood) {
        errno = EIO;
        return -1;
    }
    return 0;
}


// READ TOC format 0 (LBA) of the whole disc: first, last, and 8-byte descriptors.
bool readToc(OpenDevice& d, std::vector<uint8_t>& toc) {
    // 804 bytes hold the 4-byte header and 100 descriptors of 8 bytes; the CDB's allocation length
    // 0x0324 is the same 804.
    toc.assign(804, 0);
    uint8_t cdb[10] = {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0};
    auto r = runCommand(d, cdb, Direction::FromDevice, toc, 10000);
    if (!r.transported || r.completion != kCompletionGood || r.transferred < 4) return false;
    // Cut to what the drive returned, so tocEntry and the disc status scan see only real
    // descriptors.
    toc.resize(r.transferred);
    return true;
}

const uint8_t* tocEntry(const std::vector<uint8_t>& toc, uint8_t track) {
    // Descriptors start after the header, each with its track number in byte 2; a track not listed
    // gives null.
    for (size_t at = 4; at + 8 <= toc.size(); at += 8)
        if (toc[at + 2] == track) return &toc[at];
    return nullptr;
}

void putAddr(cdrom_addr& a, uint32_t lba, uint8_t format) {
    if (format == CDROM_MSF) {
        // MSF counts from 00:02:00, 150 frames before LBA 0, at 75 frames a second and 4500 a
        // minute: LBA 16 becomes 166 frames, which is 0:02:16.
        uint32_t f = lba + 150;
        a.msf.minute = static_cast<uint8_t>(f / 4500);
        a.msf.second = static_cast<uint8_t>(f / 75 % 60);
        a.msf.frame = static_cast<uint8_t>(f % 75);
    } else {
        a.lba = static_cast<int>(lba);
    }
}

// The Linux CD-ROM layer's own requests, answered from the drive's TOC and sub-channel.
int cdromRequest(OpenDevice& d, unsigned long request, void* arg) {
    // Every request here except CDROM_DISC_STATUS needs a structure to read or fill.
    if (!arg && request != CDROM_DISC_STATUS) return errno = EFAULT, -1;
    std::vector<uint8_t> toc;
    switch (request) {
    case CDROM_SEND_PACKET: {
        auto* cgc = static_cast<cdrom_generic_command*>(arg);
        Direction dir = cgc->data_direction == CGC_DATA_READ ? Direction::FromDevice
                        : cgc->data_direction == CGC_DATA_WRITE ? Direction::ToDevice : Direction::None;
        // Without a buffer or length, nothing is moved whatever direction was asked for.
        if (!cgc->buffer || cgc->buflen == 0) dir = Direction::None;
        // The command length follows from the operation code's group.
        const uint8_t group = cgc->cmd[0] >> 5;
        // Opcode 0x43 is group 2 and sends 10 bytes; 0xA8 is group 5 and, like groups 3, 6 and 7,
        // sends 12.
        const size_t len = group == 0 ? 6 : group == 1 || group == 2 ? 10 : group == 4 ? 16 : 12;
        auto r = runCommand(d, std::span<const uint8_t>(cgc->cmd, len), dir,
                            dir == Direction::None ? std::span<uint8_t>() : std::span<uint8_t>(cgc->buffer, cgc->buflen),
                            cgc->timeout > 0 ? static_cast<uint32_t>(cgc->timeout) : 60000);
        if (!r.transported || r.completion != kCompletionGood) {
            // 2 marks a command the drive rejected, -1 one that never reached it.
            cgc->stat = r.transported ? 2 : -1;
            if (cgc->sense) std::memcpy(cgc->sense, r.sense.data(), r.sense.size());
            return errno = EIO, -1;
        }
        cgc->stat = 0;
        return 0;
    }
    case CDROMREADTOCHDR: {
        if (!readToc(d, toc)) return errno = EIO, -1;
        auto* h = static_cast<cdrom_tochdr*>(arg);
        // Bytes 2 and 3 of the TOC header hold the first and last track numbers.
        h->cdth_trk0 = toc[2];
        h->cdth_trk1 = toc[3];
        return 0;
    }
    case CDROMREADTOCENTRY: {
        auto* e = static_cast<cdrom_tocentry*>(arg);
        if (!readToc(d, toc)) return errno = EIO, -1;
        const uint8_t* t = tocEntry(toc, e->cdte_track);
        if (!t) return errno = EINVAL, -1;
        // Byte 1 holds ADR in the high nibble and control in the low one; control bit 0x04 marks a
        // data track.
        e->cdte_adr = t[1] >> 4;
        e->cdte_ctrl = t[1] & 0x0F;
        putAddr(e->cdte_addr, be32(t + 4), e->cdte_format);
        e->cdte_datamode = (t[1] & 0x04) ? 1 : 0;
        return 0;
    }
    case CDROMMULTISESSION: {
        auto* m = static_cast<cdrom_multisession*>(arg);
        uint8_t info[12] = {};
        // READ TOC format 1 returns session information: byte 3 is the last session, and bytes 8
        // to 11 the start of its first track.
        uint8_t cdb[10] = {0x43, 0, 1, 0, 0, 0, 0, 0, 12, 0};
        auto r = runCommand(d, cdb, Direction::FromDevice, info, 10000);
        if (!r.transported || r.completion != kCompletionGood) return errno = EIO, -1;
        // Only a disc with more than one session reports the last session's start; otherwise the
        // address is 0.
        m->xa_flag = info[3] > 1;
        putAddr(m->addr, m->xa_flag ? be32(info + 8) : 0, m->addr_format);
        return 0;
    }
    case CDROM_GET_MCN: {
        auto* mcn = static_cast<cdrom_mcn*>(arg);
        uint8_t sub[24] = {};
        // READ SUB-CHANNEL with SubQ set, format 2, returns the media catalog number.
        uint8_t cdb[10] = {0x42, 0, 0x40, 2, 0, 0, 0, 0, 24, 0};
        auto r = runCommand(d, cdb, Direction::FromDevice, sub, 10000);
        if (!r.transported || r.completion != kCompletionGood) return errno = EIO, -1;
        std::memset(mcn->medium_catalog_number, 0, sizeof mcn->medium_catalog_number);
        // Bit 7 of byte 8 says the catalog number is valid; its 13 digits follow from byte 9, else
        // the field stays zeroed.
        if (sub[8] & 0x80) std::memcpy(mcn->medium_catalog_number, sub + 9, 13);
        return 0;
    }
    case CDROMSUBCHNL: {
        auto* sc = static_cast<cdrom_subchnl*>(arg);
        uint8_t q[16] = {};
        // Format 1 returns the current position; byte 1 value 2 asks for MSF addresses in place of
        // LBA.
        uint8_t cdb[10] = {0x42, static_cast<uint8_t>(sc->cdsc_format == CDROM_MSF ? 2 : 0), 0x40, 1, 0, 0, 0, 0, 16, 0};
        auto r = runCommand(d, cdb, Direction::FromDevice, q, 10000);
        if (!r.transported || r.completion != kCompletionGood) return errno = EIO, -1;
        sc->cdsc_audiostatus = q[1];
        sc->cdsc_adr = q[5] >> 4;
        sc->cdsc_ctrl = q[5] & 0x0F;
        sc->cdsc_trk = q[6];
        sc->cdsc_ind = q[7];
        if (sc->cdsc_format == CDROM_MSF) {
            // In MSF form each address is a reserved byte followed by minute, second and frame.
            sc->cdsc_absaddr.msf = {q[9], q[10], q[11]};
            sc->cdsc_reladdr.msf = {q[13], q[14], q[15]};
        } else {
            sc->cdsc_absaddr.lba = static_cast<int>(be32(q + 8));
            sc->cdsc_reladdr.lba = static_cast<int>(be32(q + 12));
        }
        return 0;
    }
    case CDROM_DISC_STATUS: {
        if (!readToc(d, toc)) return CDS_NO_INFO;
        bool audio = false, data = false;
        for (size_t at = 4; at + 8 <= toc.size(); at += 8)
            if (toc[at + 2] != 0xAA) ((toc[at + 1] & 0x04) ? data : audio) = true;
        return audio && data ? CDS_MIXED : data ? CDS_DATA_1 : CDS_AUDIO;
    }
    }
    return errno = ENOTTY, -1;
}

}  // namespace

CommandOutcome runCommand(OpenDevice& d, std::span<const uint8_t> cdb, Direction dir, std::span<uint8_t> data,
                          uint32_t timeoutMs) {
    CommandOutcome out;
    CommandRequest r;
    r.adapter = d.device.adapter;
    r.target = d.device.target;
    r.timeoutMs = timeoutMs;
    // The length is rounded up to the next of 6, 10, 12 and 16: a 7-byte CDB is sent as 10 bytes.
    r.cdbLength = static_cast<uint8_t>(cdb.size() <= 6 ? 6 : cdb.size() <= 10 ? 10 : cdb.size() <= 12 ? 12 : 16);
    std::copy(cdb.begin(), cdb.end(), r.cdb.begin());
    r.direction = dir;
    // A transfer larger than kMaxDataLength is cut to that size.
    r.dataLength = dir == Direction::None ? 0 : static_cast<uint32_t>(std::min<size_t>(data.size(), kMaxDataLength));
    // The mutex keeps commands of one OpenDevice, shared by its duplicated descriptors, one at a
    // time on its single connection.
    std::lock_guard lock(d.mutex);
    auto result = d.client->execute(r, data, static_cast<int>(timeoutMs), &out.transferred);
    // On failure transported stays false, and timedOut alone tells a time-out from other errors.
    if (result != Client::Result::Ok) {
        out.timedOut = result == Client::Result::TimedOut;
        debugLog("QoSgShim: %s\n", d.client->lastError().c_str());
        return out;
    }
    out.transported = true;
    out.completion = r.completionStatus;
    out.sense = r.sense;
    return out;
}

namespace {

// Block-device reads and writes become READ(10) and WRITE(10) of 2048-byte blocks.
long transferBlocks(OpenDevice& d, uint8_t* buf, size_t count, uint64_t offset, bool write) {
    // Transfers must be whole 2048-byte blocks at block boundaries; a count of 0 sends no command
    // and returns 0.
    if (offset % 2048 != 0 || count % 2048 != 0) {
        errno = EINVAL;
        return -1;
    }
    size_t done = 0;
    while (done < count) {
        // At most 32 blocks (64 KiB) per command: 66 blocks go as 32, 32 and 2.
        uint32_t blocks = static_cast<uint32_t>(std::min<size_t>((count - done) / 2048, 32));
        uint32_t lba = static_cast<uint32_t>((offset + done) / 2048);
        uint8_t cdb[10] = {static_cast<uint8_t>(write ? 0x2A : 0x28), 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8),
                           uint8_t(lba), 0, uint8_t(blocks >> 8), uint8_t(blocks), 0};
        auto r = runCommand(d, cdb, write ? Direction::ToDevice : Direction::FromDevice,
                            std::span<uint8_t>(buf + done, size_t(blocks) * 2048), 60000);
        if (!r.transported || r.completion != kCompletionGood) {
            // A failure after some blocks returns the count already done, as a short read or
            // write.
            if (done > 0) break;
            // Past the end reads as end of file and writes as a full device, as on a block device.
            if (r.transported && (r.sense[2] & 0x0F) == 5 && r.sense[12] == 0x21) {
                if (!write) return 0;
                errno = ENOSPC;
                return -1;
            }
            errno = EIO;
            return -1;
        }
        done += size_t(blocks) * 2048;
    }
    return static_cast<long>(done);
}

}  // namespace

long readBlocks(OpenDevice& d, void* buf, size_t count, uint64_t offset) {
    return transferBlocks(d, static_cast<uint8_t*>(buf), count, offset, false);
}

long writeBlocks(OpenDevice& d, const void* buf, size_t count, uint64_t offset) {
    // The service only reads from the buffer of a write.
    return transferBlocks(d, const_cast<uint8_t*>(static_cast<const uint8_t*>(buf)), count, offset, true);
}

int handleIoctl(OpenDevice& d, unsigned long request, void* arg) {
    // Writes an int result through arg, failing with EFAULT when arg is null.
    auto putInt = [&](int v) {
        if (!arg) {
            errno = EFAULT;
            return -1;
        }
        *static_cast<int*>(arg) = v;
        return 0;
    };
    switch (request) {
    case SG_IO:
        return sgIo(d, static_cast<sg_io_hdr_t*>(arg));
    case SG_GET_VERSION_NUM:
        // A fixed version number for callers that check the sg driver's version.
        return putInt(30536);
    case SG_GET_SCSI_ID: {
        if (!arg) return errno = EFAULT, -1;
        SgScsiId id{};
        id.host_no = d.device.adapter;
        id.scsi_id = d.device.target;
        // Type 5 is the SCSI peripheral type of CD and DVD devices; channel and lun stay 0.
        id.scsi_type = 5;
        id.h_cmd_per_lun = 1;
        id.d_queue_depth = 1;
        std::memcpy(arg, &id, sizeof id);
        return 0;
    }
    case SCSI_IOCTL_GET_IDLUN: {
        if (!arg) return errno = EFAULT, -1;
        // Target in the low bits and adapter from bit 24: adapter 1, target 3 gives 0x01000003,
        // then the adapter again as host number.
        int v[2] = {d.device.target | (d.device.adapter << 24), d.device.adapter};
        std::memcpy(arg, v, sizeof v);
        return 0;
    }
    case SCSI_IOCTL_GET_BUS_NUMBER:
        return putInt(d.device.adapter);
    case SG_GET_RESERVED_SIZE:
        return putInt(d.reservedSize);
    case SG_SET_RESERVED_SIZE:
        if (!arg) return errno = EFAULT, -1;
        // Clamped to 0 through kMaxDataLength: -5 becomes 0.
        d.reservedSize = std::min(std::max(*static_cast<int*>(arg), 0), static_cast<int>(kMaxDataLength));
        return 0;
    case SG_GET_TIMEOUT:
        // The time-out is returned directly rather than written through arg.
        return d.timeoutJiffies;
    case SG_SET_TIMEOUT:
        if (!arg) return errno = EFAULT, -1;
        d.timeoutJiffies = *static_cast<int*>(arg);
        return 0;
    case SG_GET_SG_TABLESIZE:
        return putInt(256);
    // These queries all report 0.
    case SG_EMULATED_HOST:
    case SG_GET_LOW_DMA:
    case SG_GET_NUM_WAITING:
    case SG_GET_COMMAND_Q:
    case SG_GET_KEEP_ORPHAN:
    case SG_GET_PACK_ID:
        return putInt(0);
    // These settings are accepted and ignored.
    case SG_SET_COMMAND_Q:
    case SG_SET_KEEP_ORPHAN:
    case SG_SET_FORCE_PACK_ID:
    case SG_SET_DEBUG:
    case SG_NEXT_CMD_LEN:
        return 0;
    case CDROM_GET_CAPABILITY:
        // The capability mask is the return value itself, not written through arg.
        return CDC_CLOSE_TRAY | CDC_OPEN_TRAY | CDC_LOCK | CDC_SELECT_SPEED | CDC_MULTI_SESSION | CDC_MCN |
               CDC_MEDIA_CHANGED | CDC_PLAY_AUDIO | CDC_DRIVE_STATUS | CDC_GENERIC_PACKET | CDC_CD_R | CDC_CD_RW |
               CDC_DVD | CDC_MRW;
    case CDROM_DRIVE_STATUS:
        return driveStatus(d);
    case CDROM_MEDIA_CHANGED:
        // A disc change is never reported.
        return 0;
    case CDROM_LOCKDOOR:
        // PREVENT ALLOW MEDIUM REMOVAL: arg carries the value itself, and any non-zero value locks
        // the door.
        return simple(d, {0x1E, 0, 0, 0, static_cast<uint8_t>(reinterpret_cast<uintptr_t>(arg) ? 1 : 0), 0});
    case CDROMEJECT:
        // START STOP UNIT with LoEj set: 0x02 ejects and 0x03 loads the tray.
        return simple(d, {0x1B, 0, 0, 0, 0x02, 0});
    case CDROMCLOSETRAY:
        return simple(d, {0x1B, 0, 0, 0, 0x03, 0});
    case CDROM_SELECT_SPEED:
    case CDROM_CLEAR_OPTIONS:
    case CDROM_SET_OPTIONS:
        return 0;
    case BLKSSZGET:
        return putInt(2048);
    case CDROM_SEND_PACKET:
    case CDROMREADTOCHDR:
    case CDROMREADTOCENTRY:
    case CDROMMULTISESSION:
    case CDROM_GET_MCN:
    case CDROMSUBCHNL:
    case CDROM_DISC_STATUS:
        return cdromRequest(d, request, arg);
    }
    // Requests not listed are logged and fail with ENOTTY, as for an unknown ioctl.
    debugLog("QoSgShim: ioctl 0x%lx not answered\n", request);
    errno = ENOTTY;
    return -1;
}

}  // namespace qohelper::shim
