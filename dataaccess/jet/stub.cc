// Placeholder until the Jet stand-in engine lands.
#include "dataaccess/jet/engine.h"
#include "platform/error.h"

namespace vesk::jet {

namespace {
class MissingEngine : public dao::DBEngine {
 public:
  std::unique_ptr<dao::Database> OpenDatabase(const std::string&, const std::string&) override {
    throw Error(3024, "The Jet stand-in engine is not built yet.");
  }
};
}  // namespace

std::unique_ptr<dao::DBEngine> CreateEngine(EngineOptions) {
  return std::make_unique<MissingEngine>();
}

}  // namespace vesk::jet
