// "/CONFIG": the full-screen editor of the settings in LinkConfig.
#pragma once

namespace tandem { void RunConfigEditor(); }
