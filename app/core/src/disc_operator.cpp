/*
 * Puts fresh blank discs into drives. Each insertBlank call makes a new disc file of the
 * configured medium in the folder, through a disc maker that runs the helper program. It then
 * hands the file to a loader reached through the socket, addressed by the drive's adapter and
 * target. Each disc put in is recorded in order for discsInserted; failures record nothing and
 * explain themselves in note.
 */
#include "vardo/app/disc_operator.h"

#include <system_error>

#include "drive_loader.h"
#include "vardo/app/drive_manager.h"

namespace vardo::app {

namespace {

class ServiceOperator final : public DiscOperator {
public:
    ServiceOperator(std::filesystem::path folder, std::string medium, std::filesystem::path helper, std::string socket)
        : folder_(std::move(folder)),
          medium_(std::move(medium)),
          maker_(qorobo::makeHelperDiscMaker(std::move(helper))),
          loader_(qorobo::makeServiceLoader(std::move(socket))) {}

    bool insertBlank(const DriveRecord& d, std::string& note) override {
        std::error_code ec;
        std::filesystem::create_directories(folder_, ec);
        // Never a disc file that exists: it may hold a written disc kept for checking.
        std::filesystem::path disc;
        // serial_ moves past names already taken: with blank-1 and blank-2 present, the next is
        // blank-3. A failing existence check counts as free and ends the loop.
        do {
            disc = folder_ / ("blank-" + std::to_string(++serial_) + ".disc");
        } while (std::filesystem::exists(disc, ec));
        std::string error;
        // On either failure note carries the reason; on success it holds the disc path.
        if (!maker_->make(medium_, {}, disc, &error)) {
            note = "no blank disc could be made: " + error;
            return false;
        }
        // Loading saves and takes out the disc that was in the drive.
        if (!loader_->load({d.hostAdapter, d.target}, disc, &error)) {
            note = "the blank disc could not be put in: " + error;
            return false;
        }
        inserted_.push_back(disc);
        note = disc.string();
        return true;
    }

    // The list grows by one path for each successful insertBlank call and is never cleared.
    const std::vector<std::filesystem::path>& discsInserted() const override { return inserted_; }

private:
    std::filesystem::path folder_;
    std::string medium_;
    std::unique_ptr<qorobo::DiscMaker> maker_;
    std::unique_ptr<qorobo::DriveLoader> loader_;
    std::vector<std::filesystem::path> inserted_;
    int serial_ = 0;
};

}  // namespace

std::unique_ptr<DiscOperator> makeServiceOperator(std::filesystem::path folder, std::string medium,
                                                  std::filesystem::path helperProgram, std::string socket) {
    return std::make_unique<ServiceOperator>(std::move(folder), std::move(medium), std::move(helperProgram),
                                             std::move(socket));
}

}  // namespace vardo::app
