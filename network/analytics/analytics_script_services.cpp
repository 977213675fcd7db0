/*
 * Keeps one process-wide copy of the installed services table, so the struct passed in may go
 * afterwards.
 */
#include "network/analytics/analytics_script_services.h"

namespace {

AnalyticsScriptServices gServices;

}  // namespace

void SetAnalyticsScriptServices(const AnalyticsScriptServices* services) {
  gServices = services != nullptr ? *services : AnalyticsScriptServices{};
}

const AnalyticsScriptServices& GetAnalyticsScriptServices() { return gServices; }
