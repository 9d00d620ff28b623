#pragma once

// The component API in one include.
#include "ui/append_rows.hpp"
#include "ui/callback.hpp"
#include "ui/channel.hpp"
#include "ui/edits.hpp"
#include "ui/hooks.hpp"
#include "ui/node.hpp"
#include "ui/rows.hpp"
#include "ui/runtime.hpp"
#include "ui/services.hpp"
#include "ui/signal.hpp"
#include "ui/task.hpp"
#include "ui/ui_thread.hpp"
