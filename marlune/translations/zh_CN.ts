<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Marlune</name>
    <message>
        <source>Marlune</source>
        <translation>Marlune</translation>
    </message>
    <message>
        <source>Find Device, Do not touch the TouchScreen when the program runs.</source>
        <translation>找到设备，测试过程中，请勿触摸触摸屏。</translation>
    </message>
    <message>
        <source>No Device ...</source>
        <translation>无设备 ...</translation>
    </message>
    <message>
        <source>Burning has finish</source>
        <translation>煲机完成</translation>
    </message>
    <message>
        <source>Burning has not finish</source>
        <translation>已煲机但未完成</translation>
    </message>
    <message>
        <source>Not start burning</source>
        <translation>未开始煲机</translation>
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
        <translation>曲线图</translation>
    </message>
    <message>
        <source>Histogram</source>
        <translation>直方图</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>文本</translation>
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
        <translation>进行中的步骤</translation>
    </message>
    <message>
        <source>Step:</source>
        <translation>步骤：</translation>
    </message>
    <message>
        <source>frame %1 of %2</source>
        <translation>第 %1 帧，共 %2 帧</translation>
    </message>
    <message>
        <source>not checked</source>
        <translation>未检查</translation>
    </message>
    <message>
        <source>Channel %1 %2    level %3 (limits %4)    noise %5 (limit %6)%7</source>
        <translation>通道 %1 %2    电平 %3（限值 %4）    噪声 %5（限值 %6）%7</translation>
    </message>
    <message>
        <source>No test yet</source>
        <translation>尚无测试</translation>
    </message>
    <message>
        <source>Last step of the test</source>
        <translation>本次测试的最后一步</translation>
    </message>
    <message>
        <source>Unfinished step: the test ended</source>
        <translation>未完成的步骤：测试已结束</translation>
    </message>
    <message>
        <source>frame %1 of %2, not finished: the test ended</source>
        <translation>第 %1 帧，共 %2 帧，未完成：测试已结束</translation>
    </message>
    <message>
        <source>Waiting for the first frame of a test</source>
        <translation>等待测试的第一帧</translation>
    </message>
</context>
<context>
    <name>StepPictures</name>
    <message numerus="yes">
        <source>%1 levels: %n outside the limits</source>
        <translation>
            <numerusform>%1 电平：%n 个超出限值</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Noise: %n above the limit</source>
        <translation>
            <numerusform>噪声：%n 个超过限值</numerusform>
        </translation>
    </message>
    <message>
        <source>Level and noise (0 to 1024)</source>
        <translation>电平与噪声（0 至 1024）</translation>
    </message>
    <message>
        <source>Channels, board by board (board numbers as in the NG lines)</source>
        <translation>通道，按板排列（板号与 NG 行一致）</translation>
    </message>
    <message>
        <source>min %1</source>
        <translation>下限 %1</translation>
    </message>
    <message>
        <source>max %1</source>
        <translation>上限 %1</translation>
    </message>
    <message>
        <source>channels</source>
        <translation>通道数</translation>
    </message>
    <message>
        <source>noise limit %1</source>
        <translation>噪声上限 %1</translation>
    </message>
    <message>
        <source>level</source>
        <translation>电平</translation>
    </message>
    <message>
        <source>level window</source>
        <translation>电平范围</translation>
    </message>
    <message>
        <source>noise</source>
        <translation>噪声</translation>
    </message>
    <message>
        <source>noise limit</source>
        <translation>噪声上限</translation>
    </message>
    <message>
        <source>failing channel</source>
        <translation>不合格通道</translation>
    </message>
    <message>
        <source>level (0 to 1024)</source>
        <translation>电平（0 至 1024）</translation>
    </message>
    <message>
        <source>Noise</source>
        <translation>噪声</translation>
    </message>
    <message>
        <source>noise (highest minus lowest level over the step)</source>
        <translation>噪声（本步最高与最低电平之差）</translation>
    </message>
</context>
<context>
    <name>TabPanel</name>
    <message>
        <source>%1: restore it, or remove it to start from the defaults; no test until then</source>
        <translation>%1：请恢复该文件，或删除它以从默认值开始；在此之前不进行测试</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>PrtScrn (F1)</source>
        <translation>打印屏幕(F1)</translation>
    </message>
    <message>
        <source>Init (F2)</source>
        <translation>初始化(F2)</translation>
    </message>
    <message>
        <source>Draw (F3)</source>
        <translation>画线(F3)</translation>
    </message>
    <message>
        <source>Start (Enter)</source>
        <translation>开始(Enter)</translation>
    </message>
    <message>
        <source>Stop (Enter)</source>
        <translation>停止(Enter)</translation>
    </message>
    <message>
        <source>Exit (Esc)</source>
        <translation>退出(Esc)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>NextStep (F3)</source>
        <translation>下一步(F3)</translation>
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
        <translation>Marlune 传感器测试</translation>
    </message>
    <message>
        <source>Does not support this version of firmware.</source>
        <translation>不支持该版本固件。</translation>
    </message>
    <message>
        <source>Finished ...</source>
        <translation>完成 ...</translation>
    </message>
    <message>
        <source>Stop ...</source>
        <translation>停止 ....</translation>
    </message>
    <message>
        <source>Running ...</source>
        <translation>运行 ...</translation>
    </message>
</context>
<context>
    <name>TabText</name>
    <message>
        <source>Record files incomplete: %1</source>
        <translation>记录文件不完整：%1</translation>
    </message>
    <message>
        <source>not recorded</source>
        <translation>未记录</translation>
    </message>
    <message>
        <source>TabText</source>
        <translation>测试结果</translation>
    </message>
    <message>
        <source>Ready ...</source>
        <translation>就绪 ...</translation>
    </message>
    <message>
        <source>Hide Details</source>
        <translation>隐藏详情</translation>
    </message>
    <message>
        <source>Show Details</source>
        <translation>显示详情</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Find Device, Do not touch the TouchScreen when the program runs.</source>
        <translation>找到设备，测试过程中，请勿触摸触摸屏。</translation>
    </message>
</context>
</TS>
