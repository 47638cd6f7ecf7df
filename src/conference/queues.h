// The message queues as every node uses them: putting a record into a
// node's queue, walking the presence flags to reach every present node,
// draining a queue, and the change flags. The services, the work directory
// and the node numbers are parameters (Tandem and gabsim share this code).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "conference/work_files.h"

namespace tandem {

// Queues a copy of the record for `node` and raises its change flag: a free
// slot is chosen (or one slot added), its flag set to 1 before the record is
// written, and the change flag raised after both.
//
// Two posters never write one slot: the chosen flag is read again inside the
// bracket that sets it, and a slot is added only while the file still ends
// where the scan found its end; otherwise the choice goes on. Candidates are
// found by reading the flags in blocks, so a long queue costs no more than a
// short one; a block read that fails falls back to reading byte by byte.
//
// A record that cannot be written whole (a full disk, a missing MSG file)
// gives its slot back inside the same bracket, so the queue reads as it did;
// then the run-time error ends the post.
void QueueMessage(const WorkServices& work, std::string_view dir, std::uint16_t node, const MessageRecord& record);

// As QueueMessage, for a queue that may not be there: when the node's MIX or
// MSG file does not exist, nothing is queued and the result is false. Every
// other failure raises its run-time error as QueueMessage does.
bool QueueMessageIfQueued(const WorkServices& work, std::string_view dir, std::uint16_t node,
                          const MessageRecord& record);

// Whether the node's presence byte in NODEIDX2.TCH is 1 (read in its
// bracket); false for a byte past the end of the file.
bool NodePresent(const WorkServices& work, std::string_view dir, std::uint16_t node);

// How many of nodes 0 to nodeLimit - 1 are present, each flag read in its
// bracket as the walk below reads it.
std::uint32_t CountPresentNodes(const WorkServices& work, std::string_view dir, std::uint32_t nodeLimit);

// Walks the presence flags of nodes 0 to nodeLimit - 1 in NODEIDX2.TCH
// (held open through the walk; a failed open is retried) and queues the
// record for every present node other than `ownNode`, in ascending order.
// The walk stops at the end of NODEIDX2.TCH.
void QueueForPresentNodes(const WorkServices& work, std::string_view dir, std::uint16_t ownNode,
                          std::uint32_t nodeLimit, const MessageRecord& record);

using TakeMessage = std::function<void(std::uint32_t slot, const MessageRecord& record)>;
using DamagedSlot = std::function<void(std::uint32_t slot)>;

// Takes every waiting message out of the node's queue in slot order, freeing
// each slot and handing its record to `take` once the slot's flag is
// released again (a poster never waits on what `take` does). Slots added during the pass are visited in the same pass. The
// node's change flag is cleared before the scan, so a message queued during
// the pass leaves it raised and is never stranded.
//
// A flagged slot whose record the MSG file does not hold whole is damage (a
// poster writes the record while it holds the flag's lock, so under that
// lock it cannot be a post in progress): the slot is freed, `damaged` told,
// and the pass goes on. A read that fails inside the file keeps its retries.
void DrainQueue(const WorkServices& work, std::string_view dir, std::uint16_t node, const TakeMessage& take,
                const DamagedSlot& damaged = {});

// True when the node's change flag in CHGIDX.TCH is 1.
bool ChangeFlagRaised(const WorkServices& work, std::string_view dir, std::uint16_t node);

// Every presence byte of NODEIDX2.TCH, each read in its own bracket.
std::vector<std::uint8_t> ReadPresenceFlags(const WorkServices& work, std::string_view dir);

}  // namespace tandem
