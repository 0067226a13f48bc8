<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Marlune</name>
    <message>
        <source>Marlune</source>
        <translation>Marlune</translation>
    </message>
    <message>
        <source>Find Device, Do not touch the TouchScreen when the program runs.</source>
        <translation>Find Device, Do not touch the TouchScreen when the program runs.</translation>
    </message>
    <message>
        <source>No Device ...</source>
        <translation>No Device ...</translation>
    </message>
    <message>
        <source>Burning has finish</source>
        <translation>Burning has finish</translation>
    </message>
    <message>
        <source>Burning has not finish</source>
        <translation>Burning has not finish</translation>
    </message>
    <message>
        <source>Not start burning</source>
        <translation>Not start burning</translation>
    </message>
    <message>
        <source>F Mode</source>
        <translation>F Mode</translation>
    </message>
    <message>
        <source>VID: </source>
        <translation>VID: </translation>
    </message>
    <message>
        <source>PID: </source>
        <translation>PID: </translation>
    </message>
    <message>
        <source>PVN: </source>
        <translation>PVN: </translation>
    </message>
    <message>
        <source>MaxPointNum: </source>
        <translation>MaxPointNum: </translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Plot</source>
        <translation>Plot</translation>
    </message>
    <message>
        <source>Histogram</source>
        <translation>Histogram</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Marlune v</source>
        <translation>Marlune v</translation>
    </message>
</context>
<context>
    <name>StepPictureTab</name>
    <message>
        <source>Step in progress</source>
        <translation>Step in progress</translation>
    </message>
    <message>
        <source>Step:</source>
        <translation>Step:</translation>
    </message>
    <message>
        <source>frame %1 of %2</source>
        <translation>frame %1 of %2</translation>
    </message>
    <message>
        <source>not checked</source>
        <translation>not checked</translation>
    </message>
    <message>
        <source>Channel %1 %2    level %3 (limits %4)    noise %5 (limit %6)%7</source>
        <translation>Channel %1 %2    level %3 (limits %4)    noise %5 (limit %6)%7</translation>
    </message>
    <message>
        <source>No test yet</source>
        <translation>No test yet</translation>
    </message>
    <message>
        <source>Last step of the test</source>
        <translation>Last step of the test</translation>
    </message>
    <message>
        <source>Unfinished step: the test ended</source>
        <translation>Unfinished step: the test ended</translation>
    </message>
    <message>
        <source>frame %1 of %2, not finished: the test ended</source>
        <translation>frame %1 of %2, not finished: the test ended</translation>
    </message>
    <message>
        <source>Waiting for the first frame of a test</source>
        <translation>Waiting for the first frame of a test</translation>
    </message>
</context>
<context>
    <name>StepPictures</name>
    <message numerus="yes">
        <source>%1 levels: %n outside the limits</source>
        <translation>
            <numerusform>%1 levels: %n outside the limits</numerusform>
            <numerusform>%1 levels: %n outside the limits</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Noise: %n above the limit</source>
        <translation>
            <numerusform>Noise: %n above the limit</numerusform>
            <numerusform>Noise: %n above the limit</numerusform>
        </translation>
    </message>
    <message>
        <source>Level and noise (0 to 1024)</source>
        <translation>Level and noise (0 to 1024)</translation>
    </message>
    <message>
        <source>Channels, board by board (board numbers as in the NG lines)</source>
        <translation>Channels, board by board (board numbers as in the NG lines)</translation>
    </message>
    <message>
        <source>min %1</source>
        <translation>min %1</translation>
    </message>
    <message>
        <source>max %1</source>
        <translation>max %1</translation>
    </message>
    <message>
        <source>channels</source>
        <translation>channels</translation>
    </message>
    <message>
        <source>noise limit %1</source>
        <translation>noise limit %1</translation>
    </message>
    <message>
        <source>level</source>
        <translation>level</translation>
    </message>
    <message>
        <source>level window</source>
        <translation>level window</translation>
    </message>
    <message>
        <source>noise</source>
        <translation>noise</translation>
    </message>
    <message>
        <source>noise limit</source>
        <translation>noise limit</translation>
    </message>
    <message>
        <source>failing channel</source>
        <translation>failing channel</translation>
    </message>
    <message>
        <source>level (0 to 1024)</source>
        <translation>level (0 to 1024)</translation>
    </message>
    <message>
        <source>Noise</source>
        <translation>Noise</translation>
    </message>
    <message>
        <source>noise (highest minus lowest level over the step)</source>
        <translation>noise (highest minus lowest level over the step)</translation>
    </message>
</context>
<context>
    <name>TabPanel</name>
    <message>
        <source>%1: restore it, or remove it to start from the defaults; no test until then</source>
        <translation>%1: restore it, or remove it to start from the defaults; no test until then</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>Operation</translation>
    </message>
    <message>
        <source>PrtScrn (F1)</source>
        <translation>PrtScrn (F1)</translation>
    </message>
    <message>
        <source>Init (F2)</source>
        <translation>Init (F2)</translation>
    </message>
    <message>
        <source>Draw (F3)</source>
        <translation>Draw (F3)</translation>
    </message>
    <message>
        <source>Start (Enter)</source>
        <translation>Start (Enter)</translation>
    </message>
    <message>
        <source>Stop (Enter)</source>
        <translation>Stop (Enter)</translation>
    </message>
    <message>
        <source>Exit (Esc)</source>
        <translation>Exit (Esc)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>NextStep (F3)</source>
        <translation>NextStep (F3)</translation>
    </message>
    <message>
        <source>IR Touch:</source>
        <translation>IR Touch:</translation>
    </message>
    <message>
        <source>OI Touch:</source>
        <translation>OI Touch:</translation>
    </message>
    <message>
        <source>Unknown:</source>
        <translation>Unknown:</translation>
    </message>
    <message>
        <source>Reserved</source>
        <translation>Reserved</translation>
    </message>
    <message>
        <source>VID: 0xFFFF</source>
        <translation>VID: 0xFFFF</translation>
    </message>
    <message>
        <source>PID: 0xFFFF</source>
        <translation>PID: 0xFFFF</translation>
    </message>
    <message>
        <source>PVN: 0xFFFF</source>
        <translation>PVN: 0xFFFF</translation>
    </message>
    <message>
        <source>MaxPointNum: 0</source>
        <translation>MaxPointNum: 0</translation>
    </message>
    <message>
        <source>SID: FFFFFFFF - FFFFFFFF</source>
        <translation>SID: FFFFFFFF - FFFFFFFF</translation>
    </message>
    <message>
        <source>FID: UNK - FFFFFFFF00000</source>
        <translation>FID: UNK - FFFFFFFF00000</translation>
    </message>
    <message>
        <source>Marlune</source>
        <translation>Marlune</translation>
    </message>
    <message>
        <source>Does not support this version of firmware.</source>
        <translation>Does not support this version of firmware.</translation>
    </message>
    <message>
        <source>Finished ...</source>
        <translation>Finished ...</translation>
    </message>
    <message>
        <source>Stop ...</source>
        <translation>Stop ...</translation>
    </message>
    <message>
        <source>Running ...</source>
        <translation>Running ...</translation>
    </message>
</context>
<context>
    <name>TabText</name>
    <message>
        <source>Record files incomplete: %1</source>
        <translation>Record files incomplete: %1</translation>
    </message>
    <message>
        <source>not recorded</source>
        <translation>not recorded</translation>
    </message>
    <message>
        <source>TabText</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready ...</source>
        <translation>Ready ...</translation>
    </message>
    <message>
        <source>Hide Details</source>
        <translation>Hide Details</translation>
    </message>
    <message>
        <source>Show Details</source>
        <translation>Show Details</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Find Device, Do not touch the TouchScreen when the program runs.</source>
        <translation>Find Device, Do not touch the TouchScreen when the program runs.</translation>
    </message>
</context>
</TS>
