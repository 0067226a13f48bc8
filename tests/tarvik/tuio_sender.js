// Sends a scripted two-finger TUIO gesture to 127.0.0.1 with the "osc" package from npm.
//   node tuio_sender.js T|U PORT
// T: TUIO 1.1 (/tuio/2Dcur), U: TUIO 2.0 (/tuio2/frm, ptr, alv).
"use strict";
const osc = require("osc");

const mode = process.argv[2];
const remotePort = Number(process.argv[3]);

// Each frame: the alive contacts, the positions set in it, its frame number.
const frames = [
    { alive: [10, 11], set: [[10, 0.1, 0.1], [11, 0.5, 0.5]], fseq: 1 },
    { alive: [10, 11], set: [[10, 0.2, 0.1], [11, 0.6, 0.5]], fseq: 2 },
    { alive: [11], set: [[11, 0.7, 0.5]], fseq: 3 },                        // contact 10 lifts
    { alive: [11, 12], set: [[12, 0.2, 0.3], [11, 0.8, 0.5]], fseq: 4 },    // a finger comes back
    { alive: [11, 12], set: [[12, 0.9, 0.9]], fseq: 3, late: true },        // out of order: late
    { alive: [], set: [], fseq: 5 },                                        // both vanish
];

const i = (value) => ({ type: "i", value });
const f = (value) => ({ type: "f", value });
const s = (value) => ({ type: "s", value });

function tuio11(frame) {
    const packets = [{ address: "/tuio/2Dcur", args: [s("source"), s("osc-js@127.0.0.1")] },
                     { address: "/tuio/2Dcur", args: [s("alive"), ...frame.alive.map(i)] }];
    for (const [id, x, y] of frame.set)
        packets.push({ address: "/tuio/2Dcur", args: [s("set"), i(id), f(x), f(y), f(0), f(0), f(0)] });
    packets.push({ address: "/tuio/2Dcur", args: [s("fseq"), i(frame.fseq)] });
    return packets;
}

function tuio2(frame) {
    const packets = [{ address: "/tuio2/frm", args: [i(frame.fseq), { type: "t", value: osc.timeTag(0) }] }];
    for (const [id, x, y] of frame.set)
        packets.push({ address: "/tuio2/ptr", args: [i(id), i(0), i(0), f(x), f(y), f(0), f(0), f(0), f(1)] });
    packets.push({ address: "/tuio2/alv", args: frame.alive.map(i) });
    return packets;
}

const port = new osc.UDPPort({ localAddress: "127.0.0.1", localPort: 0, remoteAddress: "127.0.0.1", remotePort });
port.on("ready", async () => {
    for (const frame of frames) {
        if (mode === "U" && frame.late)
            continue; // TUIO 2.0 frames apply at their alive message
        port.send({ timeTag: osc.timeTag(0), packets: mode === "U" ? tuio2(frame) : tuio11(frame) });
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
    port.close();
});
port.open();
