// Linux links libmosquitto as any shared library: the loader has it already.
#include "service/mqtt/broker_library.h"

namespace pondrix::mqtt {

void requireBrokerLibrary() {}

}  // namespace pondrix::mqtt
