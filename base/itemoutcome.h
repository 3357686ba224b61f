#pragma once

// Where an item of a batch run stands, whatever the job: what the counters,
// the progress, stop and retry go by. Each job's own status maps onto one.
enum class ItemOutcome { Open, Succeeded, Skipped, Failed, Stopped };
