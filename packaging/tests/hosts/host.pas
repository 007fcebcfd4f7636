{ A Free Pascal host on Linux, written from the calling notes: opens the
  scale, reads its weight and tares it.
  Usage: host DEVICE }
program host;

uses SysUtils;

const
  PondrixLib = 'pondrix';
  DeadlineMs = 20000;

function OpenDevice(Device: PAnsiChar; BaudRate: LongInt): LongInt; cdecl; external PondrixLib;
function CloseScale: LongInt; cdecl; external PondrixLib;
function GetStringWeight: PAnsiChar; cdecl; external PondrixLib;
function GetWeightUnit: PAnsiChar; cdecl; external PondrixLib;
function IsStable: LongInt; cdecl; external PondrixLib;
function Tare: LongInt; cdecl; external PondrixLib;

function WaitForWeight: AnsiString;
var
  Waited: LongInt;
begin
  Waited := 0;
  while (GetStringWeight = nil) and (Waited < DeadlineMs) do
  begin
    Sleep(20);
    Inc(Waited, 20);
  end;
  if GetStringWeight = nil then WaitForWeight := 'none' else WaitForWeight := AnsiString(GetStringWeight);
end;

begin
  WriteLn('open: ', OpenDevice(PAnsiChar(AnsiString(ParamStr(1))), 9600));
  WriteLn('weight: ', WaitForWeight, ' ', AnsiString(GetWeightUnit));
  WriteLn('Tare: ', Tare);
  WriteLn('close: ', CloseScale);
end.
