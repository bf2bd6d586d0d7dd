#!/usr/bin/env bash
# A real Slurm cluster on this machine: munged on a private socket with its
# own key, slurmctld and two slurmd (nodes n1 and n2, one CPU each) on
# 127.0.0.1 with their own configuration and state under a temporary folder,
# short timeouts, no cgroups and no systemd. It renders a plan of 16 deep
# frames and a poster of 2x2 tiles as job arrays; one node's slurmd and its
# tasks are killed by PID while it holds a task, and one picture's write
# fails once. Every frame and tile must arrive, each byte for byte the
# renderer's picture of its line; then check --submit renders a picture
# removed and one cut short again. Every daemon it started is stopped by PID,
# on failure too. Skipped (77) without the Slurm and munge packages or root.
#
#   slurm_cluster_test.sh VREMBLE_VIDEO VREMBLE_RENDER OUT_DIR
# OUT_DIR gets the sample: the frames, sample.mp4 (10 s) and poster.png.
set -uo pipefail
video=$1 render=$2 out=$3

for program in munged slurmctld slurmd sbatch squeue sinfo scontrol; do
  if ! command -v "$program" >/dev/null; then
    echo "skipped: $program is not installed (scripts/install-deps.sh installs Slurm and munge)"
    exit 77
  fi
done
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the daemons of a test cluster run as root"
  exit 77
fi

T=$(mktemp -d /tmp/vremble-slurm-XXXXXX)
export SLURM_CONF=$T/slurm.conf
started=$(date +%s)
daemons=()   # the PIDs of every daemon started here
say() { echo "[$(($(date +%s) - started)) s] $*"; }

# A process is gone when it has left /proc or is a zombie nobody reaps.
gone() { [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]; }

stop_pid() {
  local pid=$1 i
  gone "$pid" && return
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 150; i++)); do
    gone "$pid" && return
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
}

cleanup() {
  local status=$?
  rm -f "$T/hold-n1"
  # Tasks still held (a failure before the kill) and the daemons, newest first.
  if [ -f "$T/held-n1" ]; then
    while read -r pid; do stop_pid "$pid"; done <"$T/held-n1"
  fi
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do stop_pid "${daemons[i]}"; done
  if [ "$status" -ne 0 ]; then
    for log in "$T"/log/*.log; do
      echo "---- $log (last lines)"
      tail -n 15 "$log"
    done
  fi
  rm -rf "$T"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  say "FAILED: $*"
  exit 1
}

# Waits for a command to succeed, polling, up to a generous deadline.
wait_for() {
  local what=$1 seconds=$2 i
  shift 2
  for ((i = 0; i < seconds * 5; i++)); do
    "$@" && return 0
    sleep 0.2
  done
  fail "$what: not within $seconds s"
}

# Three TCP ports nothing listens on (the kernel's tables, hexadecimal).
listening=$(awk 'NR > 1 && $4 == "0A" {split($2, a, ":"); print strtonum("0x" a[2])}' /proc/net/tcp /proc/net/tcp6 2>/dev/null)
ports=()
while [ ${#ports[@]} -lt 3 ]; do
  port=$((20000 + RANDOM % 30000))
  if ! grep -qx "$port" <<<"$listening" && [[ " ${ports[*]} " != *" $port "* ]]; then ports+=("$port"); fi
done

mkdir -p "$T/munge" "$T/ctld" "$T/n1" "$T/n2" "$T/log"
chmod 700 "$T/munge"
head -c 1024 /dev/urandom >"$T/munge/key"
chmod 600 "$T/munge/key"
munged --force --socket="$T/munge/socket" --key-file="$T/munge/key" --pid-file="$T/munge/munged.pid" \
  --log-file="$T/log/munged.log" --seed-file="$T/munge/seed" || fail "munged did not start"
daemons+=("$(cat "$T/munge/munged.pid")")

cat >"$SLURM_CONF" <<EOF
ClusterName=vremble
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=${ports[0]}
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$T/munge/socket,cred_expire=10
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$T/ctld
SlurmdSpoolDir=$T/%n
SlurmctldPidFile=$T/ctld/slurmctld.pid
SlurmdPidFile=$T/%n/slurmd.pid
SlurmctldLogFile=$T/log/slurmctld.log
SlurmdLogFile=$T/log/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/builtin
SchedulerParameters=sched_interval=1
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
SlurmdTimeout=5
SlurmctldTimeout=10
MessageTimeout=5
InactiveLimit=0
KillWait=2
MinJobAge=600
ReturnToService=2
NodeName=n1 NodeHostname=localhost NodeAddr=127.0.0.1 Port=${ports[1]} CPUs=1 State=UNKNOWN
NodeName=n2 NodeHostname=localhost NodeAddr=127.0.0.1 Port=${ports[2]} CPUs=1 State=UNKNOWN
PartitionName=test Nodes=n1,n2 Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -i -f "$SLURM_CONF" || fail "slurmctld did not start"
wait_for "slurmctld's PID file" 30 test -s "$T/ctld/slurmctld.pid"
daemons+=("$(cat "$T/ctld/slurmctld.pid")")
for node in n1 n2; do
  slurmd -f "$SLURM_CONF" -N "$node" || fail "slurmd $node did not start"
  wait_for "slurmd $node's PID file" 30 test -s "$T/$node/slurmd.pid"
  daemons+=("$(cat "$T/$node/slurmd.pid")")
done
both_idle() { [ "$(sinfo -h -N -o '%N %T' 2>/dev/null | sort | tr '\n' ' ')" = "n1 idle n2 idle " ]; }
wait_for "both nodes idle" 60 both_idle
say "cluster up: slurmctld and slurmd n1, n2 idle"

# The renderer as the plans run it: it notes where it runs; on n1 while the
# hold is up it waits (to be killed with its node); and the first run of
# frame 5 finds its picture's path taken by a folder, so its write fails
# once (status 1), as on a full disk.
cat >"$T/render.sh" <<EOF
#!/bin/bash
echo "\$SLURMD_NODENAME \$*" >>"$T/started"
if [ "\$SLURMD_NODENAME" = n1 ] && [ -e "$T/hold-n1" ]; then
  echo \$\$ >>"$T/held-n1"
  for ((i = 0; i < 1500; i++)); do [ -e "$T/hold-n1" ] || break; sleep 0.1; done
  exit 3
fi
if [ "\$*" = "--plan $T/video --index 5" ] && mkdir "$T/failed-once" 2>/dev/null; then
  mkdir "$T/video/frames/000005.png"
  "$render" "\$@"
  status=\$?
  rmdir "$T/video/frames/000005.png"
  exit \$status
fi
exec "$render" "\$@"
EOF
chmod +x "$T/render.sh"

copy="0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
copy+="0000000000000000000000000000000000000000000000000000137274527415043024922627428966243386926854417843"
copy+="8016354376217795747465340918228065455333358244360919444440586174684667642883430956507894483172151029"
copy+="9681190730567553917369775586549006903969391478468949043687465502248656929892732296524591584163448768"
copy+="627346202421018932047698744627627393897854111250272640921211735823,"
copy+="0.99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
copy+="9999999999999999999999999999999999999999999999999999589285501426060276090443119453062402153276953833"
copy+="6029899846141475070116986890211554428872991302517437811358233560934883705261724896708403969505261066"
copy+="2819290484711951"
"$video" plan --centre "$copy" --to 1e-300 --seconds 10 --fps 1.6 --size 96x54 --maxit 20000 --per-task 2 \
  --renderer "$T/render.sh" -o "$T/video" >/dev/null || fail "plan"
"$video" poster --centre "$copy" --width 1e-300 --size 128x72 --tile 64x36 --maxit 20000 \
  --renderer "$T/render.sh" -o "$T/poster" >/dev/null || fail "poster"
test -s "$T/poster/orbit.dat" || fail "the poster's reference orbit was not written"

touch "$T/hold-n1"
"$video" submit "$T/video" >/dev/null || fail "submit the video"
"$video" submit "$T/poster" >/dev/null || fail "submit the poster"
say "submitted 8 tasks of 2 frames and 4 tasks of 1 tile"

# n1 holds a task: its slurmd, and its tasks' renderer, job script and step
# daemon, are killed by PID.
wait_for "a task held on n1" 60 test -s "$T/held-n1"
held=$(head -n 1 "$T/held-n1")
script=$(awk '{print $4}' "/proc/$held/stat")
stepd=$(awk '{print $4}' "/proc/$script/stat")
grep -q slurmstepd "/proc/$stepd/comm" || fail "the held task's step daemon: $(cat "/proc/$stepd/comm")"
kill -KILL "$(cat "$T/n1/slurmd.pid")" "$stepd" "$script" "$held"
rm -f "$T/hold-n1"
say "killed n1's slurmd and its task (step daemon $stepd, script $script, renderer $held)"

all_done() {
  [ -z "$(squeue -h 2>/dev/null)" ] && "$video" check "$T/video" >/dev/null && "$video" check "$T/poster" >/dev/null
}
wait_for "every frame and tile" 150 all_done
say "every frame and tile arrived"
grep -q "down" <<<"$(sinfo -h -n n1 -o %T)" || fail "n1 was never marked down: $(sinfo -h -n n1 -o %T)"
test -d "$T/failed-once" || fail "no write failed"
grep -q "picture 5 could not be written: task 2 goes back in the queue" "$T"/video/logs/task-2.log ||
  fail "the failed write did not requeue its task"

# Each picture against the renderer given its line's options here (the
# tiles computing their own reference orbit).
same_as_local() {
  local dir=$1 word=$2 folder=$3 k line
  while read -r line; do
    k=${line#"$word "}
    k=${k%% *}
    # shellcheck disable=SC2086 # the line is the renderer's options, one space apart
    "$render" ${line#"$word $k "} -o "$T/local.png" >/dev/null || fail "local render of $word $k"
    cmp -s "$T/local.png" "$(printf '%s/%s/%06d.png' "$dir" "$folder" "$k")" || fail "$word $k differs from a local render"
  done < <(grep -E "^$word [0-9]+ " "$dir/plan.txt")
}
same_as_local "$T/video" frame frames
same_as_local "$T/poster" tile tiles
say "16 frames and 4 tiles equal local renders byte for byte"

# check lists a frame removed and a tile cut short, and submits their tasks again.
rm "$T/video/frames/000009.png"
head -c 300 "$T/poster/tiles/000002.png" >"$T/cut.png"
mv "$T/cut.png" "$T/poster/tiles/000002.png"
listed=$("$video" check "$T/video" --submit)
grep -q "1 of 16 frames missing or unreadable: 9" <<<"$listed" || fail "check: $listed"
grep -q "submitting tasks 4 again" <<<"$listed" || fail "check: $listed"
listed=$("$video" check "$T/poster" --submit)
grep -q "unreadable: $T/poster/tiles/000002.png" <<<"$listed" || fail "check: $listed"
wait_for "the pictures submitted again" 90 all_done
same_as_local "$T/video" frame frames
same_as_local "$T/poster" tile tiles
say "check --submit rendered the missing frame and the damaged tile again"

mkdir -p "$out/sample-frames"
cp "$T"/video/frames/*.png "$out/sample-frames/"
if command -v ffmpeg >/dev/null; then
  "$video" encode "$T/video" "$out/sample.mp4" >/dev/null || fail "encode"
fi
"$video" stitch "$T/poster" "$out/poster.png" >/dev/null || fail "stitch"
say "passed (sample in $out)"
