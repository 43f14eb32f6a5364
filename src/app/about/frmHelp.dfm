object frmHelp: TfrmHelp
  Left = 0
  Top = 0
  BorderIcons = [biSystemMenu]
  BorderStyle = bsDialog
  Caption = 'Aide'
  ClientHeight = 112
  ClientWidth = 272
  Color = clBtnFace
  Font.Name = 'MS Sans Serif'
  Font.Height = -11
  OldCreateOrder = False
  Position = poScreenCenter
  OnShow = FormShow
  object Image1: TImage
    Left = 7
    Top = 8
    Width = 32
    Height = 32
    AutoSize = True
  end
  object Label4: TLabel
    Left = 50
    Top = 8
    Width = 174
    Height = 36
    Caption = 'Brelvane'
    Font.Name = 'Times New Roman'
    Font.Height = -32
    Font.Color = clRed
    Font.Style = [fsBold, fsItalic]
  end
  object Label1: TLabel
    Left = 73
    Top = 43
    Width = 129
    Height = 16
    Caption = 'par Velmarin Software'
    Font.Name = 'Times New Roman'
    Font.Height = -13
    Font.Style = [fsBold, fsItalic]
  end
  object lblVersion: TLabel
    Left = 263
    Top = 52
    Width = 0
    Height = 13
    Alignment = taRightJustify
    Anchors = [akTop, akRight]
    Font.Name = 'Times New Roman'
    Font.Height = -11
    Font.Color = clPurple
    Font.Style = [fsItalic]
  end
  object Bevel1: TBevel
    Left = 3
    Top = 65
    Width = 262
    Height = 6
    Anchors = [akLeft, akTop, akRight]
    Shape = bsTopLine
  end
  object Label2: TLabel
    Left = 5
    Top = 70
    Caption = 'Aide en ligne disponible à:'
  end
  object Label3: TLabel
    Left = 134
    Top = 70
    Width = 129
    Height = 13
    Cursor = crHandPoint
    Anchors = [akTop, akRight]
    Caption = 'http://velmarin.example'
    Font.Color = clBlue
    Font.Style = [fsUnderline]
    OnClick = Label3Click
  end
  object Bevel2: TBevel
    Left = 3
    Top = 90
    Width = 262
    Height = 6
    Anchors = [akLeft, akTop, akRight]
    Shape = bsTopLine
  end
  object Label5: TLabel
    Left = 5
    Top = 95
    Caption = 'Traduction française:'
  end
  object Label6: TLabel
    Left = 125
    Top = 95
    Width = 138
    Height = 13
    Cursor = crHandPoint
    Anchors = [akTop, akRight]
    Caption = 'http://traduction.example'
    Font.Color = clBlue
    Font.Style = [fsUnderline]
    OnClick = Label6Click
  end
  object pfsHelp: TPFormSettings
    CompanyName = 'Velmarin Software'
    SoftwareName = 'Morvik'
    SoftwareVersion = '1.0'
    RegistryRootKey = prkCurrentUser
    FormSaveOpt = [pfsLeft, pfsTop]
    SaveLocation = pslRegistry
    MRULength = 0
  end
  object verHelp: TStVersionInfo
  end
end
